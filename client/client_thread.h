#pragma once
// The client thread: the one worker that owns the connection to the server.
// It connects, sends the login and then reads server messages for as long as
// the program runs. It never touches a window itself: every window change is
// a step, a method without arguments, that the window thread runs while this
// thread waits (Synchronize). Its message boxes it shows itself, handed over
// to the window thread by the box helper.
#include <QThread>
#include <cstddef>
#include <cstdint>
#include <functional>

class CClientThread : public QThread {
public:
    // Made suspended: the thread does not run until Resume.
    CClientThread();

    // Set just before a step that shows a report, valid while it runs.
    char* report_text = nullptr;
    // Set just before a step that shows a ranking, valid while it runs: the
    // whole msg_ranking payload, code first, and its length.
    const uint8_t* ranking_message = nullptr;
    size_t ranking_message_length = 0;
    // True when the next problems list must rebuild the list even if it
    // equals the one held.
    bool problems_refresh_pending = true;
    // The connection; written once by Execute before anything is sent.
    int connection = -1;

    // The received problems list that rebuild_problems_list takes in, with
    // its length; valid while that step runs.
    const uint8_t* problems_message = nullptr;
    uint32_t problems_message_length = 0;

    virtual void Execute();

    // Starts the thread body (once).
    void Resume();
    // Runs a step on the window thread and waits for it; an exception thrown
    // by the step is thrown again here.
    void Synchronize(void (CClientThread::*step)());
    void Synchronize(const std::function<void()>& step);
    // The thread stops for good; the program's end ends it.
    [[noreturn]] void park();

    // Steps (window thread).
    void show_connected();
    void show_logged_in();
    void close_progress();
    void hide_progress();
    void terminate_application();
    void show_report();
    void show_ranking_page();
    void hide_ranking_page();
    void disable_controls();
    void resume_after_maintenance();
    void rebuild_problems_list();

protected:
    void run() override;

private:
    // A failure of Execute: its box, then the program is asked to end.
    void fail(const char* text, const char* caption);
};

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

// The one client thread, made suspended before the program's entry runs;
// never freed.
extern CClientThread* client_thread;
