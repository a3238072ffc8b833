#pragma once
// How the client thread has the window thread act for it. A step is a call
// that owns whatever it shows: it is queued to the window thread, and the
// caller waits until it has run.
#include <functional>

// Runs step on the window thread and waits for it; an exception thrown by
// the step is thrown again here. Called on the window thread, it runs the
// step at once.
void run_on_window_thread(std::function<void()> step);

// The calling thread stops for good; the program's end ends it.
[[noreturn]] void park_calling_thread();

// While one exists, the steps that the client thread hands over wait; they
// run at the window thread's next turn after the last one goes. Window-thread
// work that lets the event loop run meanwhile (a source sent beside the
// window thread) so keeps the order it would have if it held the window
// thread: a report that answers a submission replaces the notice that the
// submission puts up, never the other way round. Window thread only.
class held_steps {
public:
    held_steps();
    ~held_steps();
    held_steps(const held_steps&) = delete;
    held_steps& operator=(const held_steps&) = delete;
};
