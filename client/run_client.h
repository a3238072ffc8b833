#pragma once
// The contestant's program (this folder): its windows, its connection thread and
// its requests.
//
// The client program's entry, run on the window thread once the application
// object exists: login dialog, progress window, main window. Returns the exit
// code, 0.
int run_client();
