#pragma once
// The network server (this folder): start-up, the listener, a thread per
// connection, the requests, submissions, maintenance and the update threads.
//
// The server's start-up: the contest loaded, the network server started, the
// console's windows made and the window loop run. The program's entry is
// server/server_main.cpp.

// The console's windows are built on top of the engine, so the program's
// main hands over the function that creates them (console/Main.h:
// create_console_windows); run_server calls it once the server runs.
using console_windows_factory = void (*)();

// Loads the contest, starts the server, creates the console's windows and
// runs the window loop; the exit code of the program (0; a start-up failure
// has shown its boxes). Needs the QApplication made first by main.
int run_server(console_windows_factory create_console_windows);

// Names the program "Contest Server" where the operator sees the program as a
// whole, leaving the captions of its windows as they are. Needs the
// QApplication.
void set_application_title();

// Creates the three events, the listening socket on port 60000 and the
// ranking update, problems update and connection listener threads. False
// after a failure, which has been shown in a box.
bool start_server();

inline constexpr int server_port = 60000;
