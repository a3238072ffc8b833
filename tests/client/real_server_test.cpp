// The real client against the real server and the real checker: the
// client's own entry runs in this process, its windows driven by objectName,
// while the server runs as a program in a copy of the demo contest. The
// server's maintenance switch is worked through its test control FIFO.
//
// The server listens on the fixed port 60000, so the whole test program
// moves into a network namespace of its own first (which needs root, as CI
// and the development machines have); without it the tests skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client/chpass.h"
#include "client/client_session.h"
#include "client/client_thread.h"
#include "client/problems_list.h"
#include "client/progress.h"
#include "client/run_client.h"
#include "client/ui.h"
#include "client_fixture.h"
#include "dispatch_harness.h"
#include "platform/qt/file_dialog_runner.h"
#include "platform/qt/message_box.h"
#include "qt_application.h"
#include "tests/support/temp_dir.h"

namespace {

QApplication& app = client_test::application();
namespace fs = std::filesystem;
using client_test::wait_until;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Moves this process (and every thread and program it starts from now on)
// into a fresh network namespace with its loopback up.
bool private_network() {
    static const bool done = [] {
        if (unshare(CLONE_NEWNET) != 0) return false;
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
        if (s >= 0) close(s);
        return up;
    }();
    return done;
}

// True once a socket listens on port 60000 in this namespace. The kernel's
// table is read rather than probed with connects: a probe may be given 60000
// itself as its source port and connect to itself, which both fakes a
// listener and takes the port from the server.
bool port_listening() {
    std::istringstream table(test_support::read_file_text("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.size() > 5 && local.substr(local.size() - 5) == ":EA60" && state == "0A") return true;
    }
    return false;
}

// Boxes of both threads, kept under a lock: the client thread shows its
// boxes while the test reads them.
class box_log {
public:
    box_log() {
        platform::set_message_box_recorder([this](const platform::box& box) {
            std::lock_guard<std::mutex> hold(mutex_);
            texts_.push_back(box.caption + ": " + box.text);
            return box.default_answer;
        });
    }
    ~box_log() { platform::set_message_box_recorder({}); }
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return texts_;
    }
    bool shown(const std::string& text) const {
        std::vector<std::string> all = texts();
        return std::find(all.begin(), all.end(), "Progamming Contest: " + text) != all.end();
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        texts_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// A copy of the demo contest with the server running in it.
class contest_server {
public:
    explicit contest_server(const std::string& root) : dir_(root + "/contest"), fifo_(root + "/control") {
        fs::copy(env("CONTEST_SOURCE") + "/examples/demo", dir_, fs::copy_options::recursive);
        fs::create_directories(dir_ + "/files");
        fs::create_directories(dir_ + "/temp");
        mkfifo(fifo_.c_str(), 0600);
        // Held open for the whole test, so that a command written before the
        // server opens its end waits in the pipe.
        control_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~contest_server() {
        process_.kill();
        process_.waitForFinished(5000);
        if (control_ >= 0) close(control_);
    }

    bool start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CONTEST_TEST_CONTROL", QString::fromStdString(fifo_));
        environment.insert("CONTEST_BOXES", "stderr");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(QString::fromStdString(dir_));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(QString::fromStdString(dir_ + "/../server-output"));
        // The server ends with this program, however that ends: killed at
        // its time-out too.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(QString::fromStdString(env("CONTEST_BIN") + "/server"), {});
        if (!process_.waitForStarted(10000)) return false;
        return wait_until([this] { return port_listening() || process_.state() == QProcess::NotRunning; }, 20000) &&
               process_.state() == QProcess::Running;
    }

    // The console's "Open" switch: closes or reopens the server.
    void set_open(bool open) {
        std::string line = open ? "open\n" : "close\n";
        ASSERT_EQ(write(control_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    std::string output() const { return test_support::read_file_text(dir_ + "/../server-output"); }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string fifo_;
    int control_ = -1;
    QProcess process_;
};

class real_server_test : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        if (!private_network())
            GTEST_SKIP() << "needs a network namespace of its own (root) for the server's fixed port";
        server = std::make_unique<contest_server>(dir_.path());
        ASSERT_TRUE(server->start()) << server->output();

        // The opener of stored documents: a fake xdg-open that notes its
        // argument.
        opened_log = dir_.path() + "/opened.log";
        test_support::write_file(dir_.path() + "/bin/xdg-open",
                                 "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log + "'\n");
        chmod((dir_.path() + "/bin/xdg-open").c_str(), 0755);
        saved_path = env("PATH");
        setenv("PATH", (dir_.path() + "/bin:" + saved_path).c_str(), 1);

        platform::set_file_dialog_runner([this](QFileDialog& dialog) {
            dialogs.push_back(dialog.objectName().toStdString() + " " +
                              QFileInfo(dialog.selectedFiles().value(0)).fileName().toStdString());
            return client_test::choose_file(dialog, chosen);
        });
    }
    void TearDown() override {
        // A test that stopped at a failed assertion left its session up:
        // its client thread is parked before the server goes, so that it
        // shows no box through a recorder that is about to be destroyed.
        if (session_up) {
            shutdown(session.connection, SHUT_RDWR);
            wait_until([this] { return boxes.shown("Server went down."); });
            client_test::clear_exit_request();
            delete f_ui;
            f_ui = nullptr;
            free_problems_list();
            session_up = false;
        }
        platform::set_file_dialog_runner({});
        if (!saved_path.empty()) setenv("PATH", saved_path.c_str(), 1);
        unsetenv("CONTEST_CLIENT_LOGIN");
        server.reset();
    }

    // Runs the client's entry with its login dialog filled in and pressed;
    // the script runs inside the main window's modal show, once the window
    // is up, and the window is closed after it. False when the main window
    // never came up (a refused login ends the program before it).
    bool run_session(const std::string& login, const std::string& password, const std::function<void()>& script) {
        client_thread = new CClientThread();
        session_up = true;
        setenv("CONTEST_CLIENT_LOGIN", (login + ":" + password + ":127.0.0.1").c_str(), 1);
        bool ran = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran || !f_ui || !f_ui->isVisible()) return;
            ran = true;
            poll.stop();
            script();
            f_ui->close();
        });
        poll.start();
        run_client();
        return ran;
    }

    // The connection ends from this side: the client says the server went
    // down and asks the program to end; its thread then parks for good.
    void end_session() {
        shutdown(session.connection, SHUT_RDWR);
        EXPECT_TRUE(wait_until([this] { return boxes.shown("Server went down."); }));
        client_test::clear_exit_request();
        boxes.clear();
        delete f_ui;
        f_ui = nullptr;
        free_problems_list();
        session_up = false;
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (int i = 0; i < f_ui->lb_problems->count(); ++i)
            out.push_back(f_ui->lb_problems->item(i)->text().toStdString());
        return out;
    }
    void select(int row) {
        f_ui->lb_problems->clearSelection();
        f_ui->lb_problems->item(row)->setSelected(true);
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        std::istringstream in(test_support::read_file_text(opened_log));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    bool controls_enabled(bool enabled) const {
        return f_ui->lb_problems->isEnabled() == enabled && f_ui->submit->isEnabled() == enabled &&
               f_ui->description->isEnabled() == enabled && f_ui->chpass->isEnabled() == enabled;
    }

    // Runs the change-password dialog from the main window.
    void change_password(const std::string& current, const std::string& replacement) {
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<Tf_chpass*>(widget); dialog && dialog->isVisible()) {
                    dialog->e_old_password->setText(QString::fromStdString(current));
                    dialog->e_new_password->setText(QString::fromStdString(replacement));
                    dialog->e_new_password2->setText(QString::fromStdString(replacement));
                    dialog->b_change->click();
                }
        });
        f_ui->chpass->click();
    }

    const std::vector<std::string> demo_labels{"A. Number Base", "B. Sum of Two", "C. Maximum"};
    std::unique_ptr<contest_server> server;
    box_log boxes;
    bool session_up = false;  // a client thread runs that end_session has not parked
    std::string opened_log;
    std::string saved_path;
    std::vector<std::string> dialogs;
    std::string chosen;
};

TEST_F(real_server_test, log_in_download_change_the_password_ride_maintenance_and_log_in_again) {
    const std::string stored = dir_.path() + "/sum description.txt";
    const std::string stored_exe = dir_.path() + "/sum.exe";
    bool ok = run_session("ann", "apple", [&] {
        ASSERT_TRUE(wait_until([&] { return f_ui->lb_problems->count() == 3; })) << server->output();
        EXPECT_EQ(labels(), demo_labels);
        EXPECT_EQ(f_progress, nullptr);

        // The description, stored twice: as a document it is opened, under
        // another kind of name it is not.
        select(1);
        chosen = stored;
        f_ui->description->click();
        ASSERT_TRUE(wait_until([&] { return opened().size() == 1; }));
        EXPECT_EQ(opened(), std::vector<std::string>{stored});
        chosen = stored_exe;
        f_ui->description->click();
        ASSERT_TRUE(wait_until([&] { return fs::exists(stored_exe); }));
        EXPECT_EQ(dialogs, (std::vector<std::string>{"save_dialog description.txt", "save_dialog description.txt"}));

        // A wrong current password, then the right one.
        change_password("plum", "pear");
        ASSERT_TRUE(wait_until([&] { return boxes.shown("Failed to change your password."); }));
        change_password("apple", "pear");
        ASSERT_TRUE(wait_until([&] { return boxes.shown("Your password has been successfully changed."); }));

        // Maintenance: the controls are disabled until the server reopens;
        // then the client logs in again and its list is refilled.
        server->set_open(false);
        ASSERT_TRUE(wait_until([&] { return boxes.shown("Server was taken down for maintenance."); }));
        EXPECT_TRUE(wait_until([&] { return controls_enabled(false); }));
        server->set_open(true);
        ASSERT_TRUE(wait_until([&] { return boxes.shown("Server is now available."); }));
        EXPECT_TRUE(wait_until([&] { return controls_enabled(true) && f_ui->lb_problems->count() == 3; }));
        EXPECT_EQ(labels(), demo_labels);
        // The relogin was accepted: the connection is served again.
        select(2);
        chosen = dir_.path() + "/max.txt";
        f_ui->description->click();
        EXPECT_TRUE(wait_until([&] { return fs::exists(chosen); }));
    });
    ASSERT_TRUE(ok) << "the main window never came up; boxes: " << ::testing::PrintToString(boxes.texts())
                    << "\nserver log:\n"
                    << test_support::read_file_text(server->dir() + "/.messages");
    const std::string demo = env("CONTEST_SOURCE") + "/examples/demo/";
    EXPECT_EQ(test_support::read_file_text(stored), test_support::read_file_text(demo + "sum/description.txt"));
    EXPECT_EQ(test_support::read_file_text(stored_exe), test_support::read_file_text(demo + "sum/description.txt"));
    EXPECT_EQ(test_support::read_file_text(dir_.path() + "/max.txt"),
              test_support::read_file_text(demo + "max/description.txt"));
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                                 "Progamming Contest: Failed to change your password.",
                                 "Progamming Contest: Your password has been successfully changed.",
                                 "Progamming Contest: Server was taken down for maintenance.",
                                 "Progamming Contest: Server is now available.",
                             }));
    end_session();
    // The opener runs detached, so its record may land after the file does.
    EXPECT_TRUE(wait_until([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened(), (std::vector<std::string>{stored, dir_.path() + "/max.txt"}));

    // The old password is refused now, the new one logs in.
    EXPECT_FALSE(run_session("ann", "apple", [] {}));
    EXPECT_TRUE(wait_until([&] { return boxes.shown("Login failed:\nInvalid password."); }));
    end_session();
    ok = run_session("ann", "pear", [&] {
        EXPECT_TRUE(wait_until([&] { return f_ui->lb_problems->count() == 3; }));
        EXPECT_EQ(labels(), demo_labels);
    });
    EXPECT_TRUE(ok) << ::testing::PrintToString(boxes.texts());
    EXPECT_TRUE(boxes.texts().empty()) << ::testing::PrintToString(boxes.texts());
    end_session();
}

// The darkest colour drawn in item row of the problems list as the list
// shows it on screen: the colour of its text.
QColor drawn_text_colour(int row) {
    QListWidget* list = f_ui->lb_problems;
    f_ui->pages->setCurrentIndex(Tf_ui::problems_page);
    QApplication::processEvents();
    QImage shot = list->viewport()->grab().toImage();
    QRect item = list->visualItemRect(list->item(row));
    EXPECT_FALSE(item.isEmpty());
    QColor darkest = Qt::white;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x < item.left() + 100 && x < shot.width(); ++x)
            if (shot.pixelColor(x, y).lightness() < darkest.lightness()) darkest = shot.pixelColor(x, y);
    return darkest;
}

TEST_F(real_server_test, judged_submissions_fill_the_reports_grey_the_solved_problem_and_show_the_ranking) {
    const std::string solutions = env("CONTEST_SOURCE") + "/examples/solutions/";
    const std::string notice =
        "    If You can still see this, contact your teacher because the\n"
        "server is probably not responding.";
    const std::string acknowledgement = "    The server has received your request.";
    std::vector<std::string> reports;

    // Submits a copy of the solution for the problem at row and waits for
    // the report that follows the acknowledgement.
    auto submit = [&](int row, const std::string& solution) {
        fs::copy_file(solutions + solution, dir_.path() + "/" + solution, fs::copy_options::overwrite_existing);
        chosen = dir_.path() + "/" + solution;
        f_ui->report->clear();
        select(row);
        f_ui->submit->click();
        EXPECT_EQ(f_ui->pages->currentIndex(), Tf_ui::reports_page);
        EXPECT_EQ(f_ui->report->toPlainText().toStdString(), notice);
        auto text = [] { return f_ui->report->toPlainText().toStdString(); };
        bool answered = wait_until(
            [&] { return text() != notice && text().rfind(acknowledgement, 0) != 0 && !text().empty(); }, 60000);
        EXPECT_TRUE(answered) << text();
        reports.push_back(text());
    };

    bool ok = run_session("ann", "apple", [&] {
        ASSERT_TRUE(wait_until([&] { return f_ui->lb_problems->count() == 3; }));
        const QPalette& colours = f_ui->lb_problems->palette();
        const QColor grey = colours.color(QPalette::Disabled, QPalette::Text);
        EXPECT_NE(drawn_text_colour(1), grey);

        submit(1, "sum.cpp");
        // The accepted problem comes back solved: drawn grey while another
        // item is selected.
        ASSERT_TRUE(
            wait_until([&] { return problems_list && problems_list->next && problems_list->next->solved; }, 30000));
        select(0);
        f_ui->lb_problems->viewport()->repaint();
        EXPECT_EQ(drawn_text_colour(1), grey);
        EXPECT_NE(drawn_text_colour(0), grey);

        // The ranking arrives and shows ann.
        ASSERT_TRUE(wait_until([&] { return f_ui->pages->isTabVisible(Tf_ui::ranking_page); }, 30000));
        f_ui->pages->setCurrentIndex(Tf_ui::ranking_page);
        QTableWidget* grid = f_ui->sg_ranking;
        EXPECT_GE(grid->rowCount(), 3);
        bool ann_listed = false;
        for (int row = 1; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column)
                if (grid->item(row, column) && grid->item(row, column)->text() == "ann") ann_listed = true;
        EXPECT_TRUE(ann_listed);
        EXPECT_TRUE(grid->item(0, 0) && !grid->item(0, 0)->text().isEmpty()) << "the heading row";

        submit(1, "sum_wrong.cpp");
    });
    ASSERT_TRUE(ok) << ::testing::PrintToString(boxes.texts());
    end_session();
    ASSERT_EQ(reports.size(), 2u);
    // The checker's verdicts, each report shown line by line.
    EXPECT_EQ(reports[0].rfind("OK", 0), 0u) << reports[0];
    EXPECT_EQ(reports[1].rfind("WA", 0), 0u) << reports[1];
    EXPECT_GT(std::count(reports[1].begin(), reports[1].end(), '\n'), 3);
}

}  // namespace
