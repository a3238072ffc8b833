#pragma once
// The client thread: the one worker that owns the connection to the server.
// It connects, sends the login and then reads server messages for as long as
// the program runs. It never touches a window itself: every window change is
// a step that the window thread runs while this thread waits
// (run_on_window_thread). Its message boxes it shows itself, handed over to
// the window thread by the box helper.
#include <QThread>

class CClientThread : public QThread {
public:
    // Made suspended: the thread does not run until Resume. The session
    // starts afresh.
    CClientThread();

    virtual void Execute();

    // Starts the thread body (once).
    void Resume();

protected:
    void run() override;

private:
    // A failure of Execute: its box, then the program is asked to end.
    void fail(const char* text, const char* caption);
};

// The one client thread, made suspended before the program's entry runs;
// never freed.
extern CClientThread* client_thread;
