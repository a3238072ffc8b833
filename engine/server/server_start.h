#pragma once
// The network server (this folder): start-up, the listener, a thread per
// connection, the requests, submissions, maintenance and the update threads.
//
// The server's start-up: the contest loaded and the network server started.
// The engine shows no windows: the program's entry (server/server_main.cpp)
// sets where the engine's boxes go, then makes the console's windows and runs
// the window loop once run_server succeeds.

// Clears the lock trace and the log, loads the contest and starts the
// server's threads. False after a start-up failure, which has shown its
// boxes; the program then ends.
bool run_server();

// Creates the three events, the listening socket on port 60000 and the
// ranking update, problems update and connection listener threads. False
// after a failure, which has been shown in a box.
bool start_server();

inline constexpr int server_port = 60000;
