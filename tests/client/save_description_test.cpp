// Storing a received description: the name the save dialog proposes, the
// bytes stored, the opener started for documents only, and every way the
// storing can fail. The opener is a fake xdg-open first on PATH that writes
// down what it was given.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/client_thread.h"
#include "client/save_description.h"
#include "client/ui.h"
#include "client_fixture.h"
#include "dispatch_harness.h"
#include "platform/qt/file_dialog_runner.h"
#include "platform/qt/shell_open.h"
#include "qt_application.h"
#include "tests/support/temp_dir.h"

namespace {

QApplication& app = client_test::application();
using client_test::bytes;

const std::string store_failed =
    "Failed to store the file with the problem description (have You closed the previous one?).";

// Bytes that must arrive unchanged: zeros, both line ends, high bytes.
const std::string document("{\\rtf1 text\r\n\x00\x01\xff\xe0\n}", 19);

bytes description_file(const std::string& name, const std::string& content) {
    return bytes().u32(262).u32(static_cast<uint32_t>(content.size())).text(name).raw(content);
}

class save_description_test : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        log_path = dir_.path() + "/opened.log";
        std::string bin = dir_.path() + "/bin";
        test_support::write_file(bin + "/xdg-open",
                                 "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log_path + "'\n");
        chmod((bin + "/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_path = path ? path : "";
        setenv("PATH", (bin + ":" + saved_path).c_str(), 1);

        f_ui = new Tf_ui(nullptr);
        platform::set_file_dialog_runner([this](QFileDialog& dialog) {
            offered.push_back(QFileInfo(dialog.selectedFiles().value(0)).fileName().toStdString());
            return client_test::choose_file(dialog, chosen);
        });
    }
    void TearDown() override {
        // An opener still starting when the temporary folder goes would fail
        // and put its box into the next test's record.
        settle_openers();
        platform::set_file_dialog_runner({});
        delete f_ui;
        f_ui = nullptr;
        setenv("PATH", saved_path.c_str(), 1);
    }

    // The opener's calls, each "argument count|first argument", once count
    // calls have come in (and a moment more, so that a call too many shows).
    std::vector<std::string> opened(size_t count) {
        auto lines = [this] {
            std::vector<std::string> out;
            std::istringstream in(test_support::read_file_text(log_path));
            for (std::string line; std::getline(in, line);) out.push_back(line);
            std::sort(out.begin(), out.end());
            return out;
        };
        client_test::wait_until([&] { return lines().size() >= count; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return lines();
    }

    // Waits for every opener started so far to end and for its outcome to be
    // handled, so that a box it causes is recorded before the test looks.
    static void settle_openers() {
        for (QProcess* opener : app.findChildren<QProcess*>()) opener->waitForFinished(60000);
        QCoreApplication::processEvents();
    }

    std::vector<std::string> box_texts() const { return client_test::warning_box_texts(boxes); }

    std::string saved_path;
    std::string log_path;
    std::vector<std::string> offered;
    std::string chosen;
    client_test::socket_pair pair;
    test_support::box_recorder boxes;
    client_test::dispatcher server{pair};
};

TEST_F(save_description_test, the_document_is_stored_byte_for_byte_and_only_documents_are_opened) {
    struct store {
        std::string sent_name;
        std::string content;
        std::string chosen_name;
        bool opens;
    };
    const std::vector<store> cases{
        {"description.rtf", document, "description.rtf", true},
        {"description.txt", document, "Upper.TXT", true},
        {"description.doc", "", "empty.doc", true},
        {"description.doc", document, "same bytes.exe", false},
        {"description.txt", document, "notes.txt.bak", false},
        {"description.txt", document, "it's; a $(name).txt", true},
    };
    std::vector<std::string> expected_opened;
    for (const store& c : cases) {
        SCOPED_TRACE(c.chosen_name);
        chosen = dir_.path() + "/" + c.chosen_name;
        server.handle({description_file(c.sent_name, c.content)});
        EXPECT_EQ(test_support::read_file_text(chosen), c.content);
        EXPECT_TRUE(test_support::file_exists(chosen));
        if (c.opens) expected_opened.push_back("1|" + chosen);
    }
    std::sort(expected_opened.begin(), expected_opened.end());
    EXPECT_EQ(opened(expected_opened.size()), expected_opened);
    EXPECT_EQ(offered, (std::vector<std::string>{"description.rtf", "description.txt", "description.doc",
                                                 "description.doc", "description.txt", "description.txt"}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(save_description_test, an_existing_file_is_overwritten_without_a_question) {
    chosen = dir_.path() + "/kept.rtf";
    test_support::write_file(chosen, std::string(100, 'x'));
    server.handle({description_file("description.rtf", document)});
    EXPECT_EQ(test_support::read_file_text(chosen), document);
    settle_openers();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(save_description_test, the_dialog_offers_only_the_bare_name_and_refuses_names_that_are_none) {
    chosen = dir_.path() + "/stored.txt";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"../../outside/description.txt", "description.txt"},
        {"..\\windows\\description.rtf", "description.rtf"},
        {"/etc/description.doc", "description.doc"},
        {"C:\\x/y\\z.txt", "z.txt"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"folder/", ""},
        {"a\\..", ""},
    };
    for (const auto& [sent, bare] : cases) {
        SCOPED_TRACE(sent);
        EXPECT_EQ(bare_file_name(sent), bare);
        offered.clear();
        std::remove(chosen.c_str());
        server.handle({description_file(sent, "text")});
        if (bare.empty()) {
            EXPECT_TRUE(offered.empty());
            EXPECT_FALSE(test_support::file_exists(chosen));
        } else {
            EXPECT_EQ(offered, std::vector<std::string>{bare});
            EXPECT_EQ(test_support::read_file_text(chosen), "text");
        }
    }
    settle_openers();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(save_description_test, a_store_that_fails_at_opening_writing_or_closing_shows_its_box_and_opens_nothing) {
    ASSERT_EQ(symlink("/dev/full", (dir_.path() + "/full.txt").c_str()), 0);
    const std::vector<std::string> failing{
        dir_.path() + "/missing folder/description.txt",  // cannot be opened
        dir_.path() + "/full.txt",                        // the device takes no byte
    };
    for (const std::string& path : failing) {
        SCOPED_TRACE(path);
        boxes.boxes.clear();
        chosen = path;
        server.handle({description_file("description.txt", document)});
        EXPECT_EQ(box_texts(), std::vector<std::string>{store_failed});
    }
    // A cancelled dialog stores nothing and says nothing.
    boxes.boxes.clear();
    chosen.clear();
    server.handle({description_file("description.txt", document)});
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(offered.size(), 3u);
    EXPECT_EQ(opened(0), std::vector<std::string>{});
}

TEST_F(save_description_test, a_description_that_does_not_fit_its_payload_is_ignored) {
    chosen = dir_.path() + "/stored.txt";
    server.handle({bytes().u32(262).u32(10).text("description.txt").raw("short"),
                   bytes().u32(262).u32(0xFFFFFFFF).text("description.txt").raw("x"),
                   bytes().u32(262).u32(1).raw("description.txt")});
    EXPECT_TRUE(offered.empty());
    EXPECT_FALSE(test_support::file_exists(chosen));
    EXPECT_TRUE(boxes.boxes.empty());
}

// The contestant is told where the document was saved when nothing could
// show it: no opener at all, or an opener that fails at once, whatever its
// status: 3 (xdg-open found no program), 4 (the program it found could not
// start), any other, or killed. An opener that ends well brings no box. (One
// that fails only after some seconds brings none either: the desktop test
// waits for that.)
TEST_F(save_description_test, an_opener_that_fails_at_once_brings_the_box_saying_where_it_was_saved) {
    struct opener {
        const char* script;  // null: no xdg-open on PATH
        bool box;
    };
    const opener cases[] = {
        {nullptr, true},  {"exit 3", true},  {"exit 4", true},        {"exit 1", true},
        {"exit 2", true}, {"exit 0", false}, {"kill -KILL $$", true},
    };
    const std::string opener_bin = dir_.path() + "/opener";
    for (const opener& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "no opener");
        if (c.script) {
            test_support::write_file(opener_bin + "/xdg-open", std::string("#!/bin/sh\n") + c.script + "\n");
            chmod((opener_bin + "/xdg-open").c_str(), 0755);
            setenv("PATH", (opener_bin + ":" + saved_path).c_str(), 1);
        } else {
            setenv("PATH", (dir_.path() + "/nothing here").c_str(), 1);
        }
        boxes.boxes.clear();
        chosen = dir_.path() + "/saved description.txt";
        server.handle({description_file("description.txt", document)});
        EXPECT_EQ(test_support::read_file_text(chosen), document);
        settle_openers();
        if (!c.box) {
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
            continue;
        }
        client_test::wait_until([this] { return !boxes.boxes.empty(); });
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  "The problem description was saved to \"" + chosen + "\", but no program could be found to open it.");
        EXPECT_EQ(boxes.boxes[0].icon, platform::box_icon::information);
    }
}

}  // namespace
