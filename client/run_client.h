#pragma once
// The client program's entry, run on the window thread once the application
// object exists: login dialog, progress window, main window. Returns the exit
// code, 0.
int run_client();
