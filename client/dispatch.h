#pragma once
// What the client does with each message from the server. The client thread
// calls it whenever the connection is readable.
class CClientThread;

// Reads one message and acts on it. False when reading failed. When the
// server has closed the connection it does not return: the thread parks.
bool process_server_message(CClientThread* thread);
