#pragma once
// What the client does with each message from the server. The client thread
// calls it whenever the connection is readable.
//
// Every payload is parsed with bounds checks before it is acted on: a message
// whose fields do not fit its payload (a text without its zero, a problems
// list or ranking table that runs past the received bytes) is ignored like an
// unknown code, and so is a ranking table without columns.
#include <vector>

#include "wire/replies.h"

class CClientThread;

// Reads one message and acts on it. False when reading failed. When the
// server has closed the connection (or reset it) it does not return: after
// "Server went down." the program is asked to end and the thread parks.
bool process_server_message(CClientThread* thread);

// True when the received records differ from problems_list in an id or a
// solved flag at some position, or in their number. Titles are not compared.
bool problems_list_changed(const std::vector<wire::problem_entry>& records);
