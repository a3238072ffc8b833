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

struct client_session;

// Reads one message from the session's connection and acts on it, handing
// each window change to the window thread with what it shows. False when
// reading failed. When the server has closed the connection (or reset it) it
// does not return: after "Server went down." the program is asked to end and
// the calling thread parks.
bool process_server_message(client_session& session);

// True when the received records differ from problems_list in an id or a
// solved flag at some position, or in their number. Titles are not compared.
bool problems_list_changed(const std::vector<wire::problem_entry>& records);
