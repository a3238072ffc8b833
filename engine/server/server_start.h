#pragma once
// The network server (this folder): start-up, the listener, a thread per
// connection, the requests, submissions, maintenance and the update threads.
//
// The server's start-up: the contest loaded and the network server started.
// The engine shows no windows: the program's entry (server/server_main.cpp)
// sets where the engine's boxes go, then makes the console's windows and runs
// the window loop once run_server succeeds.

// What became of a start: the server runs, or it failed (its boxes were
// shown) and the program ends, with exit status 0 after a failure to load or
// to start, and 1 when another server runs in the folder (or the folder
// cannot be locked), which this start left untouched.
enum class server_start { running, failed, folder_in_use };

// Locks the contest folder, clears the lock trace and the log, loads the
// contest and starts the server's threads.
server_start run_server();
// The program's exit status after a start that did not run.
int exit_status_of(server_start outcome);

// Creates the three events, the listening socket on port 60000 and the
// ranking update, problems update and connection listener threads. False
// after a failure, which has been shown in a box.
bool start_server();

inline constexpr int server_port = 60000;
