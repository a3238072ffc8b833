// The attempts window, the logged-in users window and the source viewer,
// driven through their controls against the real model, kept sources,
// results file and connections registry.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/child_windows.h"
#include "console/openers.h"
#include "console/show_attempts.h"
#include "console/show_online_users.h"
#include "console/show_source.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/server/connections.h"
#include "tests/support/box_recorder.h"
#include "tests/support/model_reset.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

using test_support::read_file_text;
using test_support::write_file;

namespace {

// Held at namespace scope, so the application object exists before any fixture builds its QMdiArea
// or opens a window.
QApplication& app = test_support::application();

// Copies each row's text in display order, so a test can compare the whole list in one
// expectation; an empty list gives an empty vector.
std::vector<std::string> lines_of(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Builds an IPv4 peer with the port in network byte order, so the code under test sees it as it
// would arrive from a socket; 1034 comes back as ":1034" in the formatted address.
sockaddr_in peer(const char* address, uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    inet_pton(AF_INET, address, &out.sin_addr);
    return out;
}

class console_windows : public test_support::in_temp_dir {
protected:
    // The lock is set up once for the suite; the lock test and every window that takes the lock on
    // opening depend on it.
    static void SetUpTestSuite() { init_locks(); }

    // Tests depend on the order of these steps. The results file name is set before any window can
    // write it. The area must be registered before an opener runs, so windows land in area_. The
    // .config files must exist before add_problem, so the lines show "Sum" and "Max" as titles.
    // Users and problems are added in order, so ann and sum get index 0, and bob and max get index
    // 1, which is how add_attempt refers to them.
    void SetUp() override {
        release(contest_options.results_file);
        saprintf(&contest_options.results_file, "%s", ".results");
        area_.show();
        set_child_window_area(&area_);
        write_file("sum/.config", "title=Sum\nntests=3\n");
        write_file("max/.config", "title=Max\nntests=2\n");
        add_group("Pupils", true);
        add_user(0, "ann", "a", true);
        add_user(0, "bob", "b", true);
        add_problem(0, "sum", true);
        add_problem(0, "max", true);
    }
    // Windows are closed and their deferred deletes flushed before the area is unregistered.
    // Online users are then removed one at a time, from the front, until none is left, so that no
    // entry still refers to records_ when the fixture is destroyed. Only then is the model reset.
    void TearDown() override {
        for (QMdiSubWindow* window : area_.subWindowList()) window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        set_child_window_area(nullptr);
        while (online_users_count > 0) unregister_user(*online_users[0].link);
        test_support::reset_model();
    }

    // Runs the menu command and then looks the window up; a test gets nullptr if the command
    // opened nothing.
    Tf_show_attempts* open_attempts() {
        open_attempts_window();
        return open_window<Tf_show_attempts>();
    }
    // Creation order makes index 0 the first viewer opened, which is what lets the tests check the
    // order of kinds.
    std::vector<Tf_show_source*> viewers() {
        std::vector<Tf_show_source*> out;
        for (QMdiSubWindow* window : area_.subWindowList(QMdiArea::CreationOrder))
            if (auto* viewer = dynamic_cast<Tf_show_source*>(window)) out.push_back(viewer);
        return out;
    }

    QMdiArea area_;
    // The connections a test registers: they outlive their entries.
    connection records_[3];
    // Collects the message boxes raised during a test, so tests can check their text, caption and
    // icon, or that none came.
    test_support::box_recorder boxes;
};

// add_attempt takes the user, problem, time, preliminary, normal, tests and points, as the results
// line checked later shows. User 7 and problem 9 are past the two of each, and -1 is below them;
// each such index shows its placeholder rather than failing.
TEST_F(console_windows, attempt_lines_name_user_problem_and_flags_with_placeholders_for_stray_indexes) {
    add_attempt(0, 0, 0.1, true, false, 2, 10);
    add_attempt(1, 1, 0.2, false, true, 1, 5);
    add_attempt(7, 0, 0.3, true, true, 3, 15);
    add_attempt(0, -1, 0.4, false, false, 0, 0);
    add_attempt(-1, 9, 0.5, false, false, 0, 0);
    Tf_show_attempts* window = open_attempts();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Attempts");
    // Each line reads "user - problem; preliminary/normal".
    EXPECT_EQ(lines_of(window->lb_attempts), (std::vector<std::string>{
                                                 "ann - Sum; true/false",
                                                 "bob - Max; false/true",
                                                 "(unknown user) - Sum; true/true",
                                                 "ann - (unknown problem); false/false",
                                                 "(unknown user) - (unknown problem); false/false",
                                             }));
}

TEST_F(console_windows, flag_buttons_change_the_selected_attempt_and_its_line_only) {
    add_attempt(0, 0, 0.1, true, false, 2, 10);
    add_attempt(1, 1, 0.2, false, false, 1, 5);
    Tf_show_attempts* window = open_attempts();
    // Without a selection no button changes anything.
    for (QPushButton* button : {window->b_set_preliminary, window->b_set_normal, window->b_clear_all}) button->click();
    EXPECT_EQ(lines_of(window->lb_attempts),
              (std::vector<std::string>{"ann - Sum; true/false", "bob - Max; false/false"}));

    // From here on, bob's line is the selected one. Each step also checks ann's line, to show that
    // only the selected attempt changes.
    window->lb_attempts->setCurrentRow(1);
    struct step {
        QPushButton* button;
        const char* line;
    } steps[] = {
        {window->b_set_preliminary, "bob - Max; true/false"},   {window->b_set_normal, "bob - Max; true/true"},
        {window->b_clear_preliminary, "bob - Max; false/true"}, {window->b_clear_normal, "bob - Max; false/false"},
        {window->b_set_normal, "bob - Max; false/true"},
    };
    for (const step& s : steps) {
        s.button->click();
        EXPECT_EQ(window->lb_attempts->item(1)->text().toStdString(), s.line);
        EXPECT_EQ(window->lb_attempts->item(0)->text().toStdString(), "ann - Sum; true/false");
    }
    // The model ends in the state of the last step: normal set, preliminary cleared.
    const attempt* bob = nth_attempt(1);
    EXPECT_TRUE(bob->normal);
    EXPECT_FALSE(bob->preliminary);

    // Mark as Failed clears both flags and leaves tests and points.
    window->lb_attempts->setCurrentRow(0);
    window->b_clear_all->click();
    EXPECT_EQ(window->lb_attempts->item(0)->text().toStdString(), "ann - Sum; false/false");
    // attempts points at the first attempt, ann's, whose tests and points survive the flag reset.
    EXPECT_EQ(attempts->tests_passed, 2);
    EXPECT_EQ(attempts->points, 10);
}

TEST_F(console_windows, the_close_box_writes_nothing_and_close_rewrites_the_results_file) {
    add_attempt(0, 0, 0.5, true, false, 2, 10);
    write_file(".results", "as it was\n");
    Tf_show_attempts* window = open_attempts();
    window->lb_attempts->setCurrentRow(0);
    window->b_set_normal->click();
    // Closing with the window's own close box leaves the file alone; only the Close button writes
    // it.
    window->close();
    EXPECT_FALSE(open_window<Tf_show_attempts>());
    EXPECT_EQ(read_file_text(".results"), "as it was\n");
    // The change stays in memory.
    EXPECT_TRUE(attempts->normal);

    window = open_attempts();
    window->b_close->click();
    EXPECT_FALSE(open_window<Tf_show_attempts>());
    // One line per attempt: user 0, problem 0, time printed with six decimals, preliminary 1,
    // normal 1 (set before the first close and kept in memory), tests 2, points 10.
    EXPECT_EQ(read_file_text(".results"), "0 0 0.500000 1 1 2 10\n");
}

// A server thread that needs the lock waits while the window is open and
// goes on as soon as it closes.
TEST_F(console_windows, the_window_holds_the_lock_from_opening_to_closing) {
    Tf_show_attempts* window = open_attempts();
    std::atomic<bool> entered{false};
    // This thread blocks in enter_lock for as long as the window holds the lock, so entered stays
    // false until the window closes.
    std::thread server_thread([&] {
        enter_lock("server_thread");
        entered = true;
        leave_lock("server_thread");
    });
    // qWait keeps the event loop running during the wait; the lock is held by the open window, not
    // by a stalled loop.
    QTest::qWait(300);
    EXPECT_FALSE(entered);
    window->close();
    // The thread gets up to five seconds to take the lock once the window has closed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!entered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(entered);
    server_thread.join();
    const std::string trace = read_file_text(".locks");
    // The lock's trace file names the window's holder, so the wait can be traced back to the
    // window.
    EXPECT_NE(trace.find("attempt_viewer_form() in thread"), std::string::npos);
}

// Kept sources are found as files/<user>-<problem index>.<ext>; bob-0.c belongs to another user,
// so it is never opened for ann.
TEST_F(console_windows, view_source_opens_one_viewer_per_kept_file_c_first) {
    write_file("files/ann-0.pas", "begin writeln(1) end.\r\n");
    write_file("files/ann-0.c", "int main(void) { return 0; }\n");
    write_file("files/bob-0.c", "not this one\n");
    add_attempt(0, 0, 0.1, true, true, 3, 15);
    add_attempt(0, 1, 0.2, true, true, 3, 15);
    add_attempt(0, 5, 0.3, true, true, 3, 15);
    Tf_show_attempts* window = open_attempts();

    // None of these three clicks opens a viewer or raises a box: there is no selection, then ann-1
    // has no kept file, then problem 5 is past the two problems.
    window->b_show_source->click();  // no selection
    window->lb_attempts->setCurrentRow(1);
    window->b_show_source->click();  // no kept file
    window->lb_attempts->setCurrentRow(2);
    window->b_show_source->click();  // a problem index outside the list
    EXPECT_TRUE(viewers().empty());

    window->lb_attempts->setCurrentRow(0);
    window->b_show_source->click();
    // Viewers appear only once the posted events have run, so the list is read after them.
    QApplication::processEvents();
    std::vector<Tf_show_source*> open = viewers();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]->windowTitle(), "View the Source File");
    EXPECT_EQ(open[0]->m_source_file->toPlainText().toStdString(), "int main(void) { return 0; }\n");
    // The CRLF of the Pascal file shows as a plain newline.
    EXPECT_EQ(open[1]->m_source_file->toPlainText().toStdString(), "begin writeln(1) end.\n");
    EXPECT_TRUE(boxes.boxes.empty());
}

// While the attempts window holds the contest, no window of the frame comes
// over it: not the one the frame activates when a viewer closes, nor one the
// operator activates. Its viewers open above it; once it closes they stand
// as any window.
TEST_F(console_windows, the_attempts_window_stays_above_the_frames_other_windows) {
    write_file("files/ann-0.c", "int main(void) { return 0; }\n");
    add_attempt(0, 0, 0.1, true, true, 3, 15);
    open_online_users_window();
    ASSERT_TRUE(open_window<Tf_show_online_users>());
    Tf_show_attempts* window = open_attempts();
    // The last window in stacking order is the one drawn on top, or nullptr when the area is
    // empty.
    auto topmost = [this] {
        QList<QMdiSubWindow*> stack = area_.subWindowList(QMdiArea::StackingOrder);
        return stack.isEmpty() ? nullptr : stack.last();
    };
    window->lb_attempts->setCurrentRow(0);
    window->b_show_source->click();
    QApplication::processEvents();
    ASSERT_EQ(viewers().size(), 1u);
    EXPECT_EQ(topmost(), viewers()[0]) << "the viewer opens above the attempts window";

    // Closing the viewer makes the frame activate another window. The attempts window must stay on
    // top anyway, as it must when the operator activates the users window.
    viewers()[0]->close();
    QApplication::processEvents();
    EXPECT_EQ(topmost(), window);
    area_.setActiveSubWindow(open_window<Tf_show_online_users>());
    EXPECT_EQ(topmost(), window);

    window->b_show_source->click();
    QApplication::processEvents();
    ASSERT_EQ(viewers().size(), 1u);
    // Once the attempts window is closed, activating the users window brings it to the top, as for
    // any window.
    window->close();
    area_.setActiveSubWindow(open_window<Tf_show_online_users>());
    EXPECT_EQ(topmost(), open_window<Tf_show_online_users>());
}

// A kept source's extension in another letter case is the same kind of
// source: each opens in the place its kind has.
TEST_F(console_windows, view_source_finds_kept_files_whatever_the_letter_case_of_their_extension) {
    write_file("files/ann-0.PAS", "begin end.\n");
    write_file("files/ann-0.Cpp", "int main() {}\n");
    write_file("files/ann-0.C", "int main(void) { return 0; }\n");
    add_attempt(0, 0, 0.1, true, true, 3, 15);
    Tf_show_attempts* window = open_attempts();
    window->lb_attempts->setCurrentRow(0);
    window->b_show_source->click();
    QApplication::processEvents();
    std::vector<Tf_show_source*> open = viewers();
    // Three kinds, shown in C, C++, Pascal order, whatever the case of the extension's letters.
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0]->m_source_file->toPlainText().toStdString(), "int main(void) { return 0; }\n");
    EXPECT_EQ(open[1]->m_source_file->toPlainText().toStdString(), "int main() {}\n");
    EXPECT_EQ(open[2]->m_source_file->toPlainText().toStdString(), "begin end.\n");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(console_windows, the_source_viewer_decodes_any_bytes_and_closes_on_an_unreadable_file) {
    // Windows-1251 letters, a NUL and bytes that are no text at all.
    const char bytes[] = "// \xcf\xf0\xe8\xe2\xe5\xf2\n\x01\x00\xff\x98";
    // sizeof bytes - 1 drops only the literal's terminating NUL and keeps the embedded one, so the
    // file holds every listed byte.
    write_file("files/ann-0.cpp", std::string(bytes, sizeof bytes - 1));
    open_source_window("ann", 0, "cpp");
    // No kept file exists for problem 3: this viewer raises the one warning box and closes itself.
    open_source_window("ann", 3, "cpp");
    QApplication::processEvents();
    // Flushing deferred deletes removes the closed viewer, so only the readable one is counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<Tf_show_source*> open = viewers();
    ASSERT_EQ(open.size(), 1u);
    const QString text = open[0]->m_source_file->toPlainText();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("// Привет\n"))) << text.toStdString();
    // One character for each byte, whatever it is.
    EXPECT_EQ(text.size(), static_cast<qsizetype>(sizeof bytes - 1));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Failed to read the source file.");
    EXPECT_EQ(boxes.boxes[0].caption, "Contest Server");
    EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::warning);
}

TEST_F(console_windows, logged_in_user_lines_are_padded_and_name_placeholders_for_no_user) {
    char* address = nullptr;
    // The formatted address is allocated by the call and released below with release.
    ASSERT_TRUE(format_peer_address(peer("192.168.0.7", 1034), &address));
    EXPECT_STREQ(address, "192.168.0.7:1034");
    // The user name and host are padded on the left to eight characters; longer ones, as in the
    // next line, are printed whole and never cut.
    EXPECT_EQ(online_user_line("ann", "pc7", address), "     ann -      pc7 (192.168.0.7:1034)");
    EXPECT_EQ(online_user_line("jonathan_long", "workstation12", address),
              "jonathan_long - workstation12 (192.168.0.7:1034)");
    release(address);

    // The records live in the fixture because register_user keeps a reference to each of them
    // until TearDown unregisters it.
    records_[0] = connection{11, peer("192.168.0.7", 1034), nullptr};
    records_[1] = connection{12, peer("10.0.0.2", 60001), nullptr};
    records_[2] = connection{13, peer("10.0.0.3", 2000), nullptr};
    register_user(0, records_[0], "pc7", "ann");
    // User index -1 and index 42, past the two users, both show as "(not logged in)".
    register_user(-1, records_[1], "pc8", "bob");
    register_user(42, records_[2], "pc9", "gone");
    open_online_users_window();
    Tf_show_online_users* window = open_window<Tf_show_online_users>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Logged in Users");
    // A fixed-pitch font keeps the padded columns aligned.
    EXPECT_TRUE(QFontInfo(window->lb_online_users->font()).fixedPitch());
    EXPECT_EQ(lines_of(window->lb_online_users), (std::vector<std::string>{
                                                     "     ann -      pc7 (192.168.0.7:1034)",
                                                     "(not logged in) -      pc8 (10.0.0.2:60001)",
                                                     "(not logged in) -      pc9 (10.0.0.3:2000)",
                                                 }));

    // A snapshot: choosing the command again keeps the old list until Update.
    unregister_user(records_[1]);
    unregister_user(records_[2]);
    // Running the command again only brings back the open window; its rows stay as they were until
    // Update rebuilds them from the registry.
    open_online_users_window();
    EXPECT_EQ(open_window<Tf_show_online_users>(), window);
    EXPECT_EQ(window->lb_online_users->count(), 3);
    window->b_update->click();
    EXPECT_EQ(lines_of(window->lb_online_users), std::vector<std::string>{"     ann -      pc7 (192.168.0.7:1034)"});
    window->b_close->click();
    EXPECT_FALSE(open_window<Tf_show_online_users>());
}

}  // namespace
