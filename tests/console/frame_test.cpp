// The console's frame: its menu, the openers' refusals, the re-check, the
// appending of the day's results and the maintenance switch, driven through
// the real frame's menu items.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QPlainTextEdit>
#include "console/Main.h"
#include "console/child_windows.h"
#include "console/openers.h"
#include "console/progress.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/server/connections.h"
#include "engine/server/maintenance.h"
#include "platform/qt/message_box.h"
#include "tests/console/open_window_stand_in.h"
#include "tests/engine/fake_checker.h"
#include "tests/engine/judging/full_recheck_fixture.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/box_recorder.h"
#include "tests/support/lock_trace.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"
#include "wire/framing.h"
#include "wire/messages.h"

namespace {

QApplication& app = test_support::application();

// Frees the previous name before formatting the new one, so each call replaces
// contest_options.results_file; the name passes through a "%s" format, so a '%' in it is never
// read as a format directive.
void set_results_file(const char* name) {
    release(contest_options.results_file);
    saprintf(&contest_options.results_file, "%s", name);
}

// Notes the texts of every note window shown, however briefly.
struct note_watch : QObject {
    // Texts in the order their Show events arrived; a note shown twice is noted twice.
    std::vector<std::string> shown;
    // The filter sits on the application itself, so it sees events meant for every object; the
    // destructor removes it so that no filter outlives the watch that a test made on its stack.
    note_watch() { qApp->installEventFilter(this); }
    ~note_watch() override { qApp->removeEventFilter(this); }
    // Returns false, so every event still reaches its target; the watch only looks. Only Show
    // events on a Tf_progress are noted, with the text its description held at that moment.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* note = dynamic_cast<Tf_progress*>(watched))
                shown.push_back(note->description->toPlainText().toStdString());
        return false;
    }
};

// Each test gets a fresh frame and its own temporary folder, so the files it writes, such as
// .results, contest.log and .locks, start anew.
class frame_test : public test_support::in_temp_dir {
protected:
    // Runs once for the whole suite before any test, so the locks and the three events are created
    // once and shared by all tests.
    static void SetUpTestSuite() {
        init_locks();
        create_ranking_update_event();
        create_problems_update_event();
        create_state_change_event();
    }
    // The results file name is set back here because several tests change it. The frame is shown
    // so that its menu bar has a real geometry and can take clicks.
    void SetUp() override {
        set_results_file(".results");
        // An empty contest log, so that the viewer opens where it is allowed.
        test_support::write_file("contest.log", "");
        release(contest_options.contest_log_file);
        saprintf(&contest_options.contest_log_file, "%s", "contest.log");
        frame = new TMainForm();
        frame->show();
    }
    // Child windows of every listed type are closed before the frame that holds them is deleted.
    // processEvents then lets the deferred deletions run, and the model is reset so that groups,
    // users and attempts added by one test are not seen by the next.
    void TearDown() override {
        test_support::close_all<Tf_contest_configuration, Tf_show_groups, Tf_show_users, Tf_show_problems,
                                Tf_show_ranking, Tf_show_contest_log, Tf_show_attempts, Tf_show_online_users>();
        delete frame;
        frame = nullptr;
        QApplication::processEvents();
        test_support::reset_model();
    }

    // Collects the texts of the recorded boxes in the order they were asked for, so a test can
    // compare the whole sequence at once.
    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const platform::box& box : boxes.boxes) texts.push_back(box.text);
        return texts;
    }

    TMainForm* frame = nullptr;
    // Records the message boxes the frame asks for, and its yes_no_answer decides how each yes/no
    // question is answered.
    test_support::box_recorder boxes;
};

TEST_F(frame_test, the_menu_holds_every_item_in_order_with_open_checked) {
    EXPECT_EQ(frame->windowTitle(), "Contest Server");
    std::vector<std::string> contest;
    // Separators are kept as "-" so that their place in the order is checked as well.
    for (QAction* item : frame->Contest1->actions())
        contest.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    EXPECT_EQ(contest, (std::vector<std::string>{"P&roblems", "&Groups", "P&articipants", "&Options", "Check Solutions",
                                                 "Append Today's Results", "Open", "-", "E&xit"}));
    std::vector<std::string> info;
    for (QAction* item : frame->Info1->actions()) info.push_back(item->text().toStdString());
    EXPECT_EQ(info, (std::vector<std::string>{"&Ranking", "&Contest Log", "&Logged in Users"}));
    EXPECT_EQ(frame->Contest1->title(), "&Contest");
    EXPECT_EQ(frame->Info1->title(), "Info");
    // The server starts open, so the Open item starts checked.
    EXPECT_TRUE(frame->Open1->isCheckable());
    EXPECT_TRUE(frame->Open1->isChecked());
}

TEST_F(frame_test, openers_refuse_while_a_conflicting_window_is_open) {
    const std::string groups =
        "Can't edit groups when users, problems, submittion editors, or contest log viewer are active.";
    const std::string users = "Can't edit users when groups, submittion editors or contest log viewer are active.";
    const std::string problems = "Can't edit problems when groups or submittion editor is active.";
    const std::string log = "Can't shown contest log viewer when groups or users editors are active.";
    const std::string attempts =
        "Can't show the submittions viewer when the group, users or problems editors are active.";
    using platform::box_icon;
    using conflict = void (*)(bool open);
    const conflict groups_open = [](bool open) { test_support::set_open<Tf_show_groups>(open); };
    const conflict users_open = [](bool open) { test_support::set_open<Tf_show_users>(open); };
    const conflict problems_open = [](bool open) { test_support::set_open<Tf_show_problems>(open); };
    const conflict contest_log_open = [](bool open) { test_support::set_open<Tf_show_contest_log>(open); };
    const conflict attempts_open = [](bool open) { test_support::set_open<Tf_show_attempts>(open); };
    struct row {
        conflict open;
        void (*opener)();
        std::string text;  // empty: not refused
        box_icon icon;
    } rows[] = {
        {users_open, open_groups_window, groups, box_icon::information},
        {problems_open, open_groups_window, groups, box_icon::information},
        {contest_log_open, open_groups_window, groups, box_icon::information},
        {attempts_open, open_groups_window, groups, box_icon::information},
        {groups_open, open_users_window, users, box_icon::information},
        {contest_log_open, open_users_window, users, box_icon::information},
        {attempts_open, open_users_window, users, box_icon::information},
        {problems_open, open_users_window, "", box_icon::none},
        {groups_open, open_problems_window, problems, box_icon::information},
        {attempts_open, open_problems_window, problems, box_icon::information},
        {users_open, open_problems_window, "", box_icon::none},
        {contest_log_open, open_problems_window, "", box_icon::none},
        {groups_open, open_contest_log_window, log, box_icon::information},
        {users_open, open_contest_log_window, log, box_icon::information},
        {problems_open, open_contest_log_window, "", box_icon::none},
        {attempts_open, open_contest_log_window, "", box_icon::none},
        {groups_open, open_attempts_window, attempts, box_icon::warning},
        {users_open, open_attempts_window, attempts, box_icon::warning},
        {problems_open, open_attempts_window, attempts, box_icon::warning},
        {contest_log_open, open_attempts_window, "", box_icon::none},
    };
    // Each row opens one conflicting window, calls one opener and closes the conflicting window
    // again, so the next row starts without it.
    for (const row& r : rows) {
        // Failures are labelled with the expected refusal, or with "allowed" for rows whose text
        // is empty.
        SCOPED_TRACE(r.text.empty() ? "allowed" : r.text);
        // Cleared for each row, so a row sees only the boxes its own opener asked for.
        boxes.boxes.clear();
        r.open(true);
        r.opener();
        r.open(false);
        if (r.text.empty()) {
            EXPECT_TRUE(boxes.boxes.empty());
            continue;
        }
        // A refusal shows exactly one box; the ASSERT also keeps the [0] below in range.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, r.text);
        EXPECT_EQ(boxes.boxes[0].caption, "Contest Server");
        // Only the attempts opener refuses with a warning icon; the other openers use the
        // information icon.
        EXPECT_EQ(boxes.boxes[0].icon, r.icon);
    }
}

TEST_F(frame_test, an_open_window_is_not_opened_again_but_brought_to_the_front) {
    // Ranking is opened first and Options second, so Options is active; each later trigger must
    // then switch the active window without opening a new one.
    frame->Ranking1->trigger();
    ASSERT_TRUE(open_window<Tf_show_ranking>());
    frame->Options1->trigger();
    ASSERT_TRUE(open_window<Tf_contest_configuration>());
    ASSERT_EQ(frame->area->activeSubWindow(), open_window<Tf_contest_configuration>());
    frame->Ranking1->trigger();
    EXPECT_EQ(frame->area->activeSubWindow(), open_window<Tf_show_ranking>());
    frame->Options1->trigger();
    EXPECT_EQ(frame->area->activeSubWindow(), open_window<Tf_contest_configuration>());
    // Two windows after four triggers proves that no window was opened twice.
    EXPECT_EQ(frame->area->subWindowList().size(), 2);
    for (QMdiSubWindow* window : frame->area->subWindowList()) window->close();
    // The closes are processed before the checks, so that open_window no longer finds either
    // window.
    QApplication::processEvents();
    EXPECT_FALSE(open_window<Tf_show_ranking>());
    EXPECT_FALSE(open_window<Tf_contest_configuration>());
}

// A fixed-size window minimised keeps a title bar a person can read and
// click; its menu item brings it back, restored to its size and in front.
TEST_F(frame_test, a_minimised_window_keeps_its_title_bar_and_its_menu_item_restores_it) {
    struct row {
        // A pointer to the frame's QAction member, read through frame->*r.item below, so a single
        // loop can drive every menu item.
        QAction* TMainForm::*item;
        QMdiSubWindow* (*open_window)();
    } rows[] = {
        {&TMainForm::Problems1, []() -> QMdiSubWindow* { return open_window<Tf_show_problems>(); }},
        {&TMainForm::Groups1, []() -> QMdiSubWindow* { return open_window<Tf_show_groups>(); }},
        {&TMainForm::Participants1, []() -> QMdiSubWindow* { return open_window<Tf_show_users>(); }},
        {&TMainForm::Options1, []() -> QMdiSubWindow* { return open_window<Tf_contest_configuration>(); }},
        {&TMainForm::Submittions1, []() -> QMdiSubWindow* { return open_window<Tf_show_contest_log>(); }},
    };
    for (const row& r : rows) {
        QAction* item = frame->*r.item;
        SCOPED_TRACE(item->text().toStdString());
        item->trigger();
        QMdiSubWindow* window = r.open_window();
        ASSERT_NE(window, nullptr);
        // Lets the window settle at its laid-out size before that size is taken as the one it must
        // return to.
        QApplication::processEvents();
        const QSize shown = window->size();
        // Opening Ranking makes the tested window inactive, so the later trigger has to bring it
        // to the front; it is also the second of the two windows counted below.
        frame->Ranking1->trigger();
        window->showMinimized();
        QApplication::processEvents();
        // At least 100 by 16 pixels keeps a title bar that can be read and clicked, while the
        // smaller height proves the window really was minimised.
        EXPECT_GE(window->width(), 100);
        EXPECT_GE(window->height(), 16);
        EXPECT_LT(window->height(), shown.height());

        item->trigger();
        QApplication::processEvents();
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(window->size(), shown);
        // Equal maximum and current sizes show that restoring kept the window fixed at its shown
        // size.
        EXPECT_EQ(window->maximumSize(), shown) << "the window keeps its fixed size";
        EXPECT_EQ(frame->area->activeSubWindow(), window);
        EXPECT_EQ(frame->area->subWindowList().size(), 2);
        for (QMdiSubWindow* open : frame->area->subWindowList()) open->close();
        // Sends the pending deferred deletions, so the closed windows are destroyed before the
        // next row opens fresh ones.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(frame_test, appending_the_results_file_to_itself_is_refused_by_any_name) {
    test_support::write_file(".results", "1 0 0.5 1 1 2 100\n");
    // symlink returns 0 on success; the link is a third name for the same .results file.
    ASSERT_EQ(symlink(".results", "today.results"), 0);
    // Three names for one file: the plain name, the same name with "./" in front, and the link.
    // Each one must be refused.
    for (const char* name : {".results", "./.results", "today.results"}) {
        SCOPED_TRACE(name);
        boxes.boxes.clear();
        set_results_file(name);
        frame->AddTodaysResults1->trigger();
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Can't append default results file to itself."});
        EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
        // The unchanged content shows that the refusal came before any write.
        EXPECT_EQ(test_support::read_file_text(".results"), "1 0 0.5 1 1 2 100\n");
    }
}

TEST_F(frame_test, appending_the_results_file_tells_success_or_failure) {
    test_support::write_file(".results", "1 0 0.5 1 1 2 100\n");
    // A results file that does not exist makes the append fail, and the default file must be left
    // as it was.
    set_results_file("missing.results");
    frame->AddTodaysResults1->trigger();
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Failed to append the results file."});
    EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
    EXPECT_EQ(test_support::read_file_text(".results"), "1 0 0.5 1 1 2 100\n");

    boxes.boxes.clear();
    test_support::write_file("day.results", "0 1 0.6 1 0 1 50\n");
    set_results_file("day.results");
    frame->AddTodaysResults1->trigger();
    EXPECT_EQ(box_texts(), std::vector<std::string>{"The results have been successfully appended."});
    // The success box carries no icon, unlike the two warnings above.
    EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::none);
    // Appending puts an empty line between the old content and the day's file: "1 0 0.5 1 1 2
    // 100\n" followed by "\n" and then "0 1 0.6 1 0 1 50\n".
    EXPECT_EQ(test_support::read_file_text(".results"), "1 0 0.5 1 1 2 100\n\n0 1 0.6 1 0 1 50\n");
}

TEST_F(frame_test, check_solutions_answered_no_does_nothing) {
    boxes.yes_no_answer = platform::box_answer::no;
    note_watch notes;
    frame->CheckSolutions1->trigger();
    // Gives any work that was queued by the answer time to show a note before the checks below.
    QTest::qWait(50);
    ASSERT_EQ(box_texts(), std::vector<std::string>{"Are You sure that You want to recheck the solutions?"});
    EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::question);
    EXPECT_EQ(boxes.boxes[0].buttons, platform::box_buttons::yes_no);
    EXPECT_TRUE(notes.shown.empty());
    // The lock trace in .locks has no check_full line, so check_full never took a lock.
    EXPECT_EQ(test_support::read_file_text(".locks").find("check_full"), std::string::npos);
}

// Clicks the frame's "&Contest" title as the window system delivers a click,
// so that a modal window blocks it as it blocks the teacher's.
void click_contest_menu(TMainForm* frame) {
    // actionGeometry is relative to the menu bar, while the click point must be relative to the
    // frame's window, hence the mapTo.
    QRect title = frame->MainMenu1->actionGeometry(frame->Contest1->menuAction());
    QPoint at = frame->MainMenu1->mapTo(frame, title.center());
    QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {}, at);
}

// The re-check runs behind the note: a checker that waits until the test has
// looked at the console shows the console as it is while check_full runs.
TEST_F(frame_test, check_solutions_answered_yes_rechecks_behind_an_application_modal_note) {
    // Two groups, one problem and the user ann, whose kept source comes with a report of 3 tests
    // passed and 7 points; the expectations at the end check those same numbers.
    add_group("jury", true);
    add_group("school", true);
    full_recheck_test::add_problem_folder("problems/sum", "Sum", true);
    add_user(1, "ann", "a", true);
    std::filesystem::create_directories("temp");
    full_recheck_test::keep_source("ann-0.cpp", 0, full_recheck_test::report("%team", true, 3, 7));
    // At most ten seconds of waiting, so a console that never looks fails
    // the test instead of hanging it.
    const std::string wait_for_go =
        "#!/bin/sh\n: > checker-started\ni=0\n"
        "while [ ! -e checker-go ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n";
    const std::string scripted = test_support::scripted_checker_folder() + "/check";
    test_support::write_file("gate/check", wait_for_go + "exec \"" + scripted + "\" \"$@\"\n");
    // owner_all includes the execute bit, which the script needs in order to run.
    std::filesystem::permissions("gate/check", std::filesystem::perms::owner_all);
    test_support::path_first gate(dir_.path() + "/gate");

    // The frame takes a click while nothing runs.
    click_contest_menu(frame);
    // Before the re-check, a click on the title opens the Contest menu; it is hidden at once so
    // that it does not stay up.
    EXPECT_EQ(QApplication::activePopupWidget(), frame->Contest1);
    frame->Contest1->hide();

    // Each field starts at the value its expectation rejects, so a look that never ran, or stopped
    // early, cannot pass.
    struct seen_meanwhile {
        bool looked = false;
        bool check_full_running = false;
        bool note_shown = false;
        std::string text;
        bool application_modal = false;
        bool menu_opened = true;
        bool note_kept = false;
        bool commands_quiet = false;
    } meanwhile;
    QTimer look;
    // The timer fires only if the window thread keeps serving events while the trigger below has
    // not returned. The callback acts once, after the checker has signalled it started.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (meanwhile.looked || !test_support::file_exists("checker-started")) return;
        meanwhile.looked = true;
        // check_full holds data_lock from its start to its end.
        meanwhile.check_full_running = test_support::trace_count("check_full", ": obtained the lock") == 1 &&
                                       test_support::trace_count("check_full", ": unlocked") == 0;
        meanwhile.note_shown = f_progress && f_progress->isVisible();
        if (f_progress) meanwhile.text = f_progress->description->toPlainText().toStdString();
        meanwhile.application_modal = f_progress && f_progress->windowModality() == Qt::ApplicationModal &&
                                      QApplication::activeModalWidget() == f_progress;
        click_contest_menu(frame);
        // With the note up, the modal block must stop the click, so no popup may open.
        meanwhile.menu_opened = QApplication::activePopupWidget() != nullptr;
        if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
        // Nothing closes the note, and the frame's commands start nothing
        // of their own, even when reached.
        Tf_progress* note = f_progress;
        // close() returning false while the note stays visible means the note refused to close.
        meanwhile.note_kept = note && !note->close() && note->isVisible();
        const size_t asked = boxes.boxes.size();
        frame->CheckSolutions1->trigger();
        frame->AddTodaysResults1->trigger();
        // No new box and the same note: neither command acted while the re-check ran.
        meanwhile.commands_quiet = boxes.boxes.size() == asked && f_progress == note;
        // Writing checker-go lets the gated checker go on, so check_full can finish.
        test_support::write_file("checker-go", "");
    });
    // Polls every 10 ms.
    look.start(10);

    boxes.yes_no_answer = platform::box_answer::yes;
    note_watch notes;
    // The trigger returns only once the re-check is over, which is why its results are checked
    // right after it.
    frame->CheckSolutions1->trigger();
    look.stop();

    EXPECT_EQ(box_texts(), std::vector<std::string>{"Are You sure that You want to recheck the solutions?"});
    ASSERT_TRUE(meanwhile.looked);
    EXPECT_TRUE(meanwhile.check_full_running) << "the window thread served no timer while check_full ran";
    EXPECT_TRUE(meanwhile.note_shown);
    EXPECT_EQ(meanwhile.text, "Please wait while the solutions are being verified.\nThis may take a long time.");
    EXPECT_TRUE(meanwhile.application_modal);
    EXPECT_FALSE(meanwhile.menu_opened) << "the frame took a click while the note was up";
    EXPECT_TRUE(meanwhile.note_kept) << "the note closed while check_full ran";
    EXPECT_TRUE(meanwhile.commands_quiet) << "a command of the frame acted while check_full ran";
    // The note was shown exactly once, with the same text the look read.
    EXPECT_EQ(notes.shown, std::vector<std::string>{meanwhile.text});

    // check_full ran: ann's kept source judged anew.
    ASSERT_NE(attempts, nullptr);
    EXPECT_EQ(attempts->user_index, 0);
    EXPECT_EQ(attempts->problem_index, 0);
    EXPECT_EQ(attempts->tests_passed, 3);
    EXPECT_EQ(attempts->points, 7);
    // The re-check leaves a single attempt in the list.
    EXPECT_EQ(attempts->next, nullptr);
    EXPECT_NE(test_support::read_file_text(".messages").find("Verifying ann's solution of problem 'Sum'"),
              std::string::npos);

    // The note is gone and the console takes input again.
    EXPECT_EQ(f_progress, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(dynamic_cast<Tf_progress*>(window) && window->isVisible());
    click_contest_menu(frame);
    EXPECT_EQ(QApplication::activePopupWidget(), frame->Contest1);
    frame->Contest1->hide();
}

// A logged-in client is told of both switches, in order, and the check mark
// follows the server's state.
TEST_F(frame_test, the_open_switch_closes_and_reopens_the_server_for_a_logged_in_client) {
    add_group("Pupils", true);
    add_user(0, "ann", "a", true);
    test_support::connection_ends ends;
    // Registers ann as online on the record end; the test reads what she is sent from the other
    // end.
    register_user(0, ends.record, "pc", "ann");
    // Reads one framed message from the client's end and takes its first four bytes as the message
    // code, or -1 if the payload is shorter.
    auto next_code = [&] {
        std::vector<uint8_t> payload;
        bool closed = false;
        EXPECT_TRUE(wire::read_socket(ends.theirs, payload, closed));
        int32_t code = -1;
        if (payload.size() >= 4) std::memcpy(&code, payload.data(), 4);
        return code;
    };

    note_watch notes;
    frame->Open1->trigger();
    EXPECT_FALSE(frame->Open1->isChecked());
    EXPECT_EQ(next_code(), wire::msg_server_closed);
    // Closing the server logs the client out, which leaves its slot with user index -1.
    EXPECT_EQ(online_users[0].user_index, -1);
    EXPECT_EQ(notes.shown,
              std::vector<std::string>{"There are user requests being processed.\nPlease wait till they terminate."});
    EXPECT_EQ(f_progress, nullptr);

    frame->Open1->trigger();
    EXPECT_TRUE(frame->Open1->isChecked());
    EXPECT_EQ(next_code(), wire::msg_server_opened);
    // Unregisters while the connection ends still exist, before they are destroyed at the end of
    // the test.
    unregister_user(ends.record);
    // Opening shows no note.
    EXPECT_EQ(notes.shown.size(), 1u);
}

// The attempts window holds data_lock on the window thread; the re-check and
// the maintenance close, which run on a worker thread behind a modal note,
// are refused meanwhile instead of waiting for it for ever.
TEST_F(frame_test, recheck_and_maintenance_close_are_refused_while_the_attempts_window_is_open) {
    std::atomic<bool> done{false};
    // 200 steps of 50 ms give the test ten seconds. A hung window thread would never return, so
    // _Exit(1) ends the whole process at once, without running destructors or exit handlers.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            std::fputs("the console hung with the attempts window open\n", stderr);
            std::_Exit(1);
        }
    });
    open_attempts_window();
    ASSERT_TRUE(open_window<Tf_show_attempts>());
    frame->CheckSolutions1->trigger();
    // Triggering Open while the server is open asks to close it, and that must be refused.
    frame->Open1->trigger();
    EXPECT_TRUE(frame->Open1->isChecked());
    EXPECT_FALSE(is_server_closed());
    // The two refusals arrive in the order of the two triggers.
    EXPECT_EQ(box_texts(), (std::vector<std::string>{
                               "Can't recheck the solutions while the submittions viewer is active.",
                               "Can't close the server for maintenance while the submittions viewer is active.",
                           }));

    // Once it is closed, the switch works again.
    for (QMdiSubWindow* window : frame->area->subWindowList()) window->close();
    EXPECT_FALSE(open_window<Tf_show_attempts>());
    // With the attempts window gone, closing and reopening both succeed, and the check mark
    // follows each switch.
    frame->Open1->trigger();
    EXPECT_FALSE(frame->Open1->isChecked());
    frame->Open1->trigger();
    EXPECT_TRUE(frame->Open1->isChecked());
    // Set before the join, so the watchdog leaves its loop within one 50 ms step.
    done = true;
    watchdog.join();
}

}  // namespace
