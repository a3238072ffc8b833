// The real box with a running application: shown on the window thread even
// when another thread asks for it.
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/message_box.h"

namespace {

using platform::box_answer;

struct seen_box {
    bool on_window_thread = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool has_yes = false;
    bool has_no = false;
    bool has_ok = false;
    bool modal = false;
    QWidget* owner = nullptr;
    int width = 0;
    QString caption_seen;
};

// Polls for the open box, notes what it shows and presses `press`.
void answer_next_box(QMessageBox::StandardButton press, seen_box& seen) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, press, &seen] {
        QMessageBox* box = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QMessageBox*>(window); candidate && candidate->isVisible())
                box = candidate;
        if (!box) return;
        seen.modal = QApplication::activeModalWidget() == box;
        timer->stop();
        timer->deleteLater();
        seen.on_window_thread = box->thread() == qApp->thread();
        seen.title = box->windowTitle();
        seen.owner = box->parentWidget();
        box->adjustSize();
        seen.width = box->width();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.has_yes = box->button(QMessageBox::Yes) != nullptr;
        seen.has_no = box->button(QMessageBox::No) != nullptr;
        seen.has_ok = box->button(QMessageBox::Ok) != nullptr;
        box->button(press)->click();
    });
    timer->start(20);
}

class MessageBoxWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        unsetenv("CONTEST_BOXES");
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "message_box_window_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    // A test whose box never came leaves its answering timer behind: it must
    // not answer the next test's box into that test's gone record.
    void TearDown() override {
        for (QTimer* timer : app->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) delete timer;
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }
    static QApplication* app;
};

QApplication* MessageBoxWindow::app = nullptr;

TEST_F(MessageBoxWindow, BoxFromAnotherThreadRunsOnTheWindowThreadAndWaits) {
    seen_box seen;
    answer_next_box(QMessageBox::No, seen);
    std::atomic<bool> done{false};
    box_answer answer = box_answer::ok;
    std::thread asker([&] {
        answer = platform::message_box("Contest Server", "Proceed?", platform::box_icon::question,
                                       platform::box_buttons::yes_no);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    asker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(answer, box_answer::no);
    EXPECT_TRUE(seen.on_window_thread);
    // It blocks only the thread that asked: the window thread's windows stay usable.
    EXPECT_FALSE(seen.modal);
    EXPECT_EQ(seen.title, "Contest Server");
    EXPECT_EQ(seen.text, "Proceed?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_TRUE(seen.has_yes && seen.has_no);
    EXPECT_FALSE(seen.has_ok);
}

TEST_F(MessageBoxWindow, BoxOnTheWindowThreadIsShownDirectlyWithItsTextDecoded) {
    seen_box seen;
    answer_next_box(QMessageBox::Ok, seen);
    // "Привет" in Windows-1251.
    box_answer answer = platform::message_box("Caption", "\xcf\xf0\xe8\xe2\xe5\xf2", platform::box_icon::warning);
    EXPECT_EQ(answer, box_answer::ok);
    EXPECT_TRUE(seen.on_window_thread);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.text, QString::fromUtf8("Привет"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_TRUE(seen.has_ok);
    EXPECT_FALSE(seen.has_yes);
}

// Asks for a box from another thread and serves the window thread until the
// answer comes; false when none came within ten seconds.
bool ask_from_other_thread(const char* caption, const char* text, platform::box_buttons buttons, box_answer& answer) {
    std::atomic<bool> done{false};
    std::thread asker([&] {
        answer = platform::message_box(caption, text, platform::box_icon::information, buttons);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!done) {
        // Let the asker go so that the test can end: close whatever box is open.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(window)) window->close();
        while (!done) QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    asker.join();
    return clock.elapsed() < 30000;
}

// A window that is application-modal, as the client's progress and main
// windows are while the connection thread asks for its boxes.
struct modal_window {
    QWidget window;
    modal_window() {
        window.setWindowModality(Qt::ApplicationModal);
        window.resize(200, 100);
        window.show();
    }
};

TEST_F(MessageBoxWindow, BoxFromAnotherThreadBelongsToTheModalWindowWithoutBlockingIt) {
    modal_window front;
    seen_box seen;
    answer_next_box(QMessageBox::Ok, seen);
    box_answer answer = box_answer::yes;
    ASSERT_TRUE(ask_from_other_thread("Progamming Contest", "Server went down.", platform::box_buttons::ok, answer));
    EXPECT_EQ(answer, box_answer::ok);
    // A child of the modal window: the toolkit lets input through to it and
    // the window manager stacks it above its owner.
    EXPECT_EQ(seen.owner, &front.window);
    EXPECT_FALSE(seen.modal);
}

// A box just answered leaves the screen at once but is deleted only later,
// and may meanwhile still count as the active window, depending on when the
// window system reports the change. A box owned by it would go with it,
// answered by default before anybody saw it.
TEST_F(MessageBoxWindow, AWindowThatLeftTheScreenOwnsNoBox) {
    auto* answered = new QWidget;
    answered->setAttribute(Qt::WA_DeleteOnClose);
    answered->show();
    answered->close();
    QApplication::setActiveWindow(answered);
    ASSERT_EQ(QApplication::activeWindow(), answered);
    seen_box seen;
    answer_next_box(QMessageBox::No, seen);
    box_answer answer = platform::message_box("Contest Server", "Proceed?", platform::box_icon::question,
                                              platform::box_buttons::yes_no);
    EXPECT_EQ(answer, box_answer::no);
    EXPECT_EQ(seen.text, "Proceed?");
    EXPECT_EQ(seen.owner, nullptr);
}

QMessageBox* open_box() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
    return nullptr;
}

// The progress window's case: while a box that another thread asked for is
// open, the window's own Cancel still takes a click, and Esc answers the box
// with its No where it has one (an OK box has only OK to answer with). Input
// goes in through the window system, where the toolkit drops what a modal
// window blocks.
TEST_F(MessageBoxWindow, BoxOverTheModalWindowAnswersEscWhileTheWindowsCancelStillWorks) {
    struct escape_case {
        platform::box_buttons buttons;
        box_answer answer;
    };
    for (const escape_case& c : {escape_case{platform::box_buttons::yes_no, box_answer::no},
                                 escape_case{platform::box_buttons::ok, box_answer::ok}}) {
        SCOPED_TRACE(c.buttons == platform::box_buttons::yes_no ? "Yes/No box" : "OK box");
        modal_window front;
        QPushButton cancel("&Cancel", &front.window);
        cancel.setGeometry(60, 60, 80, 25);
        cancel.show();
        int cancels_while_box_open = 0;
        QObject::connect(&cancel, &QPushButton::clicked, [&] { cancels_while_box_open += open_box() != nullptr; });
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, &front, &cancel] {
            QMessageBox* box = open_box();
            if (!box) return;
            timer->stop();
            timer->deleteLater();
            QTest::mouseClick(front.window.windowHandle(), Qt::LeftButton, {}, cancel.geometry().center());
            QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
        });
        timer->start(20);
        box_answer answer = c.answer == box_answer::no ? box_answer::yes : box_answer::no;
        ASSERT_TRUE(ask_from_other_thread("Progaming Contest", "Failed to connect to server.", c.buttons, answer));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(cancels_while_box_open, 1);
    }
}

TEST_F(MessageBoxWindow, OwnerClosedForGoodGivesTheWaitingThreadTheDefaultAnswer) {
    auto* front = new modal_window;
    // Destroy the owner once the box is up, without answering it.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, front] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(window) && window->isVisible()) {
                timer->stop();
                timer->deleteLater();
                delete front;
                return;
            }
    });
    timer->start(20);
    box_answer answer = box_answer::no;
    ASSERT_TRUE(ask_from_other_thread("Contest Server", "Proceed?", platform::box_buttons::yes_no, answer));
    EXPECT_EQ(answer, box_answer::yes);
}

TEST_F(MessageBoxWindow, BoxIsWideEnoughForItsCaption) {
    const char* caption = "A caption much longer than the short text of its box, as a window manager would cut it";
    seen_box seen;
    answer_next_box(QMessageBox::Ok, seen);
    platform::message_box(caption, "OK?");
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(seen.width, QFontMetrics(bold).horizontalAdvance(caption));
}

// A window thread held up (here: not serving its events at all) cannot take
// the box; with a limit set the asking thread gets the default answer and the
// box is reported, and the box never turns up later.
TEST_F(MessageBoxWindow, BoxNotTakenWithinTheLimitIsReportedAndAnsweredByDefault) {
    std::vector<std::string> reported;
    platform::set_box_handover_limit(std::chrono::milliseconds(300), [&](const char* caption, const char* text) {
        reported.push_back(std::string(caption) + ": " + text);
    });
    box_answer answer = box_answer::ok;
    QElapsedTimer clock;
    clock.start();
    std::thread asker([&] {
        answer = platform::message_box("Contest Server", "Memory allocation failed.", platform::box_icon::warning,
                                       platform::box_buttons::yes_no, box_answer::no);
    });
    asker.join();
    const qint64 waited = clock.elapsed();
    platform::set_box_handover_limit(std::chrono::milliseconds(0), {});
    EXPECT_EQ(answer, box_answer::no);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(reported, std::vector<std::string>{"Contest Server: Memory allocation failed."});
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox*>(window) && window->isVisible());
}

}  // namespace
