#pragma once
// A long engine operation run for the console (re-checking every solution,
// closing the server for maintenance). The operation runs on a worker thread
// while the window thread shows the note window and goes on serving its
// events: the note stays painted, the console refuses input (the note is
// application-modal), and a box that a server thread asks for meanwhile
// still appears, above the note, and can be answered. The caller returns
// only when the operation has ended, as if it had run on the window thread.
// While one runs, no other starts: a second call returns at once.
#include <functional>

void run_with_note(const char* message, const std::function<void()>& operation);

// True while such an operation runs.
bool long_operation_running();
