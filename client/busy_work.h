#pragma once
// Work that may take long (reading and sending a large source file) done on
// a thread of its own while the window thread waits under the wait cursor:
// the windows keep painting and the client thread's steps keep running, and
// what the contestant types or clicks meanwhile is held until the work is
// done.
#include <functional>

// Runs work to its end and returns true. Without an application there is no
// window thread to keep going, and work runs on this thread. When the program
// is asked to end before work has finished, returns false at once and leaves
// work to finish or to end with the program: work must own what it uses.
// An exception that work throws is thrown again here.
bool run_while_busy(std::function<void()> work);
