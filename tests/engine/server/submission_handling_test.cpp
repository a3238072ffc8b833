// The submission handler in the server process, over socket pairs, with the
// scripted stand-in checker first on PATH: what the contestant is sent, what
// is recorded, which files stay behind, and what the checker is given.
#include "engine/server/submission.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/contest/kept_sources.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/results_file.h"
#include "engine/reports/report_reading.h"
#include "engine/reports/report_rendering.h"
#include "engine/server/login_requests.h"
#include "platform/core/threads.h"
#include "tests/engine/fake_checker.h"
#include "tests/engine/server/connection_ends.h"
#include "tests/support/temp_dir.h"
#include "tests/support/waiting.h"
#include "wire/framing.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace fs = std::filesystem;
using test_support::file_exists;
using test_support::read_file_text;
using test_support::write_file;

namespace {

// Every handled request, malformed ones included, first gets this text, so the tests expect it as
// the first message before any reply that depends on the checker.
const char acknowledgement[] = "    The server has received your request.\nPlease wait while it is being processed.\n";
// Sent after the acknowledgement when the problem index is below zero or not below problems_count;
// the handler then returns false, so the caller drops the connection.
const char invalid_problem_text[] =
    "    Client specified invalid problem id. This is a bug in\nclient software. Please contact your teacher.\n";
// One reply for three failures: the temporary source, the kept source or the results file cannot
// be written. The handler still returns true in each case, so the connection stays open.
const char store_failed_text[] = "Failed to store the source file. Please contact your teacher.\n";

// A report whose text differs at each detail and with or without points:
// preliminary passed, normal failed on its second test.
const std::string partial_report =
    "<?xml version=\"1.0\"?>\n"
    "<report verification-profile=\"%team\" result=\"WA\" points=\"3\">"
    "<compilation successful=\"true\">note: unused variable</compilation>"
    "<tests><group name=\"preliminary\" passed=\"true\" passed-tests=\"1\">"
    "<test name=\"1\" result=\"OK\" cpu-time=\"15\" max-mem=\"512\"/></group>"
    "<group name=\"normal\" passed=\"false\" passed-tests=\"2\">"
    "<test name=\"1\" result=\"OK\" cpu-time=\"15\" max-mem=\"512\"/>"
    "<test name=\"2\" result=\"WA\" cpu-time=\"20\" max-mem=\"600\">wrong answer</test>"
    "</group></tests></report>\n";

// Preliminary failed (a team run counts as preliminary passed whatever its
// groups say): no source is kept unless keep_all_solutions is on.
const std::string failed_report =
    "<?xml version=\"1.0\"?>\n"
    "<report verification-profile=\"%personal\" result=\"WA\" points=\"0\">"
    "<compilation successful=\"true\"/>"
    "<tests><group name=\"preliminary\" passed=\"false\" passed-tests=\"0\">"
    "<test name=\"1\" result=\"WA\" cpu-time=\"15\" max-mem=\"512\"/></group>"
    "</tests></report>\n";

// Both groups passed and the result is OK. Only the points change from call to call, so two runs
// with different points (4 and 5, or 7 and 9) leave reports, records and replies that the tests
// can tell apart.
std::string accepted_report(int32_t points) {
    return "<?xml version=\"1.0\"?>\n<report verification-profile=\"%team\" result=\"OK\" points=\"" +
           std::to_string(points) +
           "\"><compilation successful=\"true\"/><tests>"
           "<group name=\"preliminary\" passed=\"true\" passed-tests=\"1\"/>"
           "<group name=\"normal\" passed=\"true\" passed-tests=\"4\"/></tests></report>\n";
}

// The scripted checker reads its exit code from the source's first line and
// writes the lines after it as the report.
std::string scripted_source(int32_t exit_code, const std::string& report = "") {
    // For example scripted_source(10, partial_report) is "10\n<?xml ...", and scripted_source(0)
    // is just "0\n", a run that writes no report at all.
    return std::to_string(exit_code) + "\n" + report;
}

// Builds the expected reply with the same report_to_text call the handler uses. A comparison
// therefore checks which detail and points setting was chosen, not the renderer itself.
std::string rendered(const std::string& report, int32_t detail, bool show_points) {
    char* text = nullptr;
    // A failed render gives a marker string rather than a null pointer, so a test that expected
    // text fails with a readable difference.
    if (!report_to_text(report.c_str(), static_cast<int32_t>(report.size()), detail, show_points, &text))
        return "(unrenderable)";
    // The text is copied before it is handed back to release(), since the engine allocated it.
    std::string copy(text);
    release(text);
    return copy;
}

// msg_submit with every field as given, for malformed requests.
std::vector<uint8_t> raw_submit(int32_t problem_index, int32_t extension_length, int32_t source_length,
                                const std::string& extension_bytes, const std::string& source_bytes) {
    // Four 32-bit words follow one another: message code, problem index, extension length and
    // source length. The extension bytes and then the source bytes come after them.
    std::vector<uint8_t> out;
    // Writes the low byte first: 3 becomes 03 00 00 00. A negative value such as -1, cast to
    // uint32_t, becomes FF FF FF FF.
    auto word = [&out](uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    word(wire::msg_submit);
    word(static_cast<uint32_t>(problem_index));
    word(static_cast<uint32_t>(extension_length));
    word(static_cast<uint32_t>(source_length));
    out.insert(out.end(), extension_bytes.begin(), extension_bytes.end());
    out.insert(out.end(), source_bytes.begin(), source_bytes.end());
    return out;
}

// A well-formed request: the extension length leaves out the zero byte that ends the extension, so
// "cpp" goes out as length 3 followed by the four bytes "cpp\0".
std::vector<uint8_t> submit_payload(int32_t problem_index, const std::string& extension, const std::string& source) {
    return raw_submit(problem_index, static_cast<int32_t>(extension.size()), static_cast<int32_t>(source.size()),
                      extension + std::string(1, '\0'), source);
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    // Errors go into ec instead of being thrown, so a missing folder simply lists as empty. The
    // order of the names follows the directory iterator and is unspecified.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    return names;
}

int32_t attempts_count() {
    int32_t n = 0;
    // attempts is the shared list that the handler adds to, linked through next.
    for (attempt* a = attempts; a; a = a->next) ++n;
    return n;
}

int32_t registry_size() {
    int32_t n = 0;
    // The handler adds each kept source to source_files. The fixture never clears this list
    // between tests, so callers compare against a count taken earlier.
    for (source_file* f = source_files; f; f = f->next) ++n;
    return n;
}

// The six-decimal form that ".options" keeps a time of day in.
double six_decimals(double value) {
    // Rounds to a millionth of a day. For example 721 / 1440 = 0.5006944... becomes 0.500694,
    // slightly below the exact value.
    return std::round(value * 1e6) / 1e6;
}

// Makes the local clock show the given minute of the day for the rest of
// the test (through TZ), with at least five seconds before that minute ends.
void set_local_minute(int32_t minute) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // In the last five seconds of a UTC minute, the function sleeps until a second past the next
    // minute starts. At tm_sec 57 it sleeps 4 seconds and lands on second 1, so the caller has
    // about a minute left.
    if (utc.tm_sec >= 55) {
        std::this_thread::sleep_for(std::chrono::seconds(61 - utc.tm_sec));
        now = std::time(nullptr);
        gmtime_r(&now, &utc);
    }
    // Minutes to add to UTC, wrapped into 0..1439 even when the difference is negative. Wanting
    // 721 at 10:00 UTC (600) gives 121. Wanting 601 at 700 gives (-99 % 1440 + 1440) % 1440 =
    // 1341.
    int32_t offset = ((minute - (utc.tm_hour * 60 + utc.tm_min)) % 1440 + 1440) % 1440;
    char zone[32];
    // A POSIX TZ string whose sign is inverted: "UTC-02:01" puts local time 2 hours 1 minute ahead
    // of UTC.
    std::snprintf(zone, sizeof zone, "UTC-%02d:%02d", offset / 60, offset % 60);
    setenv("TZ", zone, 1);
    // setenv alone does not change what the time functions use; tzset rereads TZ.
    tzset();
}

// A test environment's SetUp runs once before any test, so report_to_text here and the report
// reading in the handler are ready for every test.
class xml_library : public ::testing::Environment {
    void SetUp() override { init_report_reading(); }
};
// The environment is registered during static initialisation, before the test framework starts
// running tests.
const auto* const xml_setup = ::testing::AddGlobalTestEnvironment(new xml_library);

// Groups 0 Teachers, 1 Pupils, 2 Guests; users teacher, ann, gus, one in
// each; problems 0 "sum" of group 1, 1 "base" of group 0, 2 "gone" of group 1
// removed. Every test works in a fresh folder with "files" and "temp".
class submission : public test_support::in_temp_dir {
protected:
    // Runs once for the whole suite, so the groups, users and problems below stay in the global
    // tables for every test. Their indices are the order in which they are added.
    static void SetUpTestSuite() {
        test_support::temp_dir setup;
        write_file("sum/.config", "title=Sum\nntests=4\n");
        write_file("base/.config", "title=Base\nntests=2\n");
        write_file("gone/.config", "title=Gone\nntests=1\n");
        // The locks are set up before any data is added and before any test calls the handler.
        init_locks();
        add_group("Teachers", true);
        add_group("Pupils", true);
        add_group("Guests", true);
        // Users 0, 1 and 2 land in groups 0, 1 and 2 in turn, which the rows of later tests rely
        // on, for example teacher getting detail 2.
        add_user(0, "teacher", "t", true);
        add_user(1, "ann", "a", true);
        add_user(2, "gus", "g", true);
        add_problem(1, "sum", true);
        add_problem(0, "base", true);
        add_problem(1, "gone", false);
        // The configured path is released and replaced with a relative ".results", so each test
        // writes the file inside its own folder.
        release(contest_options.results_file);
        saprintf(&contest_options.results_file, "%s", ".results");
    }

    // The handler writes kept and temporary sources into "files" and reports into "temp", so both
    // folders must exist before every submission.
    submission() {
        fs::create_directories("files");
        fs::create_directories("temp");
        check_log_ = dir_.path() + "/check.log";
        // FAKE_CHECK_LOG is read by the checker script and names the file where it logs its
        // arguments; checker_runs() parses that file.
        setenv("FAKE_CHECK_LOG", check_log_.c_str(), 1);
        // The TZ value is saved so that set_local_minute can change it and the destructor can put
        // it back.
        if (const char* zone = std::getenv("TZ")) old_zone_ = zone;
        // contest_options and the attempts list are globals shared by every test, so each test
        // starts from the same values whatever the previous one left.
        free_attempts();
        contest_options.start_time = 0.0;
        contest_options.end_time = 0.999306;
        contest_options.personal = false;
        contest_options.defer_verification = false;
        contest_options.keep_all_solutions = false;
        contest_options.report_detail = 1;
    }

    ~submission() override {
        unsetenv("FAKE_CHECK_LOG");
        // An empty saved value means TZ was unset before the test, so it is unset again.
        if (old_zone_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_zone_.c_str(), 1);
        tzset();
        free_attempts();
    }

    // Stops the test before any submission if the socket pair could not be opened.
    void SetUp() override { ASSERT_GE(ours_, 0); }

    struct outcome {
        bool result;
        std::vector<std::string> texts;  // every msg_text the client got, in order
    };

    outcome submit_raw(int32_t user_index, const std::vector<uint8_t>& payload) {
        // The handler sees only the server end's record and the user index. Its replies go to the
        // client end, and texts() collects them afterwards.
        request_context context{ends_.record, user_index};
        bool result = process_submit_request(context, payload);
        return {result, texts()};
    }

    outcome submit(int32_t user_index, int32_t problem_index, const std::string& extension, const std::string& source) {
        return submit_raw(user_index, submit_payload(problem_index, extension, source));
    }

    // Every message the client's end was sent, as texts; anything else
    // fails the test.
    std::vector<std::string> texts(const test_support::connection_ends& client) {
        std::vector<std::string> out;
        for (const std::vector<uint8_t>& payload : client.received()) {
            std::string text;
            EXPECT_TRUE(wire::parse_text_message(payload.data(), payload.size(), text)) << "not a msg_text";
            out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> texts() { return texts(ends_); }

    // The arguments of every checker run, one vector per run.
    std::vector<std::vector<std::string>> checker_runs() {
        // Each run's arguments come one per line, and a line "--" ends the run. The function
        // starts with one open run and drops the last, unfinished one: "a\nb\n--\n" gives [[a,
        // b]], and an empty log gives no runs.
        std::vector<std::vector<std::string>> runs(1);
        std::string log = read_file_text(check_log_);
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            std::string line = log.substr(start, end - start);
            start = end + 1;
            if (line == "--")
                runs.emplace_back();
            else
                runs.back().push_back(line);
        }
        runs.pop_back();
        return runs;
    }

    // Reports are named after the calling thread's id. submit() calls the handler on the test
    // thread, so this is the path the handler gave the checker.
    static std::string own_report_path() { return "temp/report." + std::to_string(platform::current_thread_id()); }

    std::string check_log_;
    std::string old_zone_;
    test_support::connection_ends ends_;
    // Valid only because ends_ is declared, and so built, before ours_.
    const int ours_ = ends_.ours;
    // The scripted checker comes first on PATH for as long as the fixture lives. A later
    // path_first in a test puts another checker ahead of it.
    test_support::path_first path_{test_support::scripted_checker_folder()};
};

TEST_F(submission, accepted_source_is_recorded_kept_and_answered_with_its_report) {
    const std::string source = scripted_source(0, partial_report);
    int32_t registered = registry_size();
    // The submission minute is taken between two clock readings, so a minute boundary crossed
    // during the call is still accepted.
    int32_t before = current_minute_of_day();
    outcome got = submit(1, 0, "cpp", source);
    int32_t after = current_minute_of_day();

    EXPECT_TRUE(got.result);
    ASSERT_EQ(got.texts.size(), 2u);
    EXPECT_EQ(got.texts[0], acknowledgement);
    // The defaults give detail 1 with points: a pupil in a team contest.
    EXPECT_EQ(got.texts[1], rendered(partial_report, 1, true));

    // The checker got the temporary source, the profile and this thread's
    // report file.
    std::vector<std::vector<std::string>> runs = checker_runs();
    ASSERT_EQ(runs.size(), 1u);
    // The temporary source is named user-problem-temp.extension. The profile comes from the
    // report's verification-profile setting through the group and options.
    EXPECT_EQ(runs[0],
              (std::vector<std::string>{"--problem", "sum", "--configuration", "%team", "--source",
                                        "files/ann-0-temp.cpp", "--user", "ann", "--report", own_report_path()}));

    // One attempt with the report's brief results at the minute of the
    // submission, written to the results file.
    ASSERT_EQ(attempts_count(), 1);
    const attempt& a = *attempts;
    EXPECT_EQ(a.user_index, 1);
    EXPECT_EQ(a.problem_index, 0);
    // The report's preliminary group passed and its normal group failed. tests_passed is the
    // normal group's passed-tests, 2, and points is the report's 3.
    EXPECT_TRUE(a.preliminary);
    EXPECT_FALSE(a.normal);
    EXPECT_EQ(a.tests_passed, 2);
    EXPECT_EQ(a.points, 3);
    // The time is a fraction of the day, so multiplying by 1440 gives the minute: 0.5 gives 720.
    int32_t minute = static_cast<int32_t>(std::lround(a.time * 1440));
    EXPECT_TRUE(minute == before || minute == after) << minute;
    EXPECT_DOUBLE_EQ(a.time, minute / 1440.0);
    char line[64];
    // The results line holds user, problem, time, preliminary, normal, tests passed and points, in
    // that order.
    std::snprintf(line, sizeof line, "1 0 %f 1 0 2 3\n", a.time);
    EXPECT_EQ(read_file_text(".results"), line);

    // The source is kept byte for byte and registered; the temporary file
    // is gone, the report stays.
    EXPECT_EQ(read_file_text("files/ann-0.cpp"), source);
    // The temporary file has been removed, so only the kept source remains.
    EXPECT_EQ(folder_entries("files"), std::vector<std::string>{"ann-0.cpp"});
    ASSERT_EQ(registry_size(), registered + 1);
    // The newest registration is at the head of source_files.
    EXPECT_STREQ(source_files->user_name, "ann");
    EXPECT_EQ(source_files->problem_index, 0);
    EXPECT_STREQ(source_files->extension, "cpp");
    // The report file is left in "temp" after the reply has been rendered from it.
    EXPECT_EQ(read_file_text(own_report_path()), partial_report);

    EXPECT_EQ(read_file_text(".messages"),
              "problem submittion request.\n"
              "   ann: Problem: 'sum'\n"
              "   ann: Checker exited with code 0.\n"
              "   ann: Preliminary tests passed: true, normal tests passed: false.\n"
              "   ann: Tests passed: 2, points gained: 3.\n");
}

TEST_F(submission, profile_detail_and_points_follow_the_group_and_options) {
    // The report must look different at every detail and with or without
    // points, or the rows below could not tell them apart.
    ASSERT_NE(rendered(partial_report, 0, true), rendered(partial_report, 1, true));
    ASSERT_NE(rendered(partial_report, 1, true), rendered(partial_report, 2, true));
    ASSERT_NE(rendered(partial_report, 1, true), rendered(partial_report, 1, false));
    struct row {
        const char* what;
        int32_t user;
        bool personal, defer;
        int32_t report_detail;
        const char* profile;
        int32_t detail;
        bool points;
    };
    const row rows[] = {
        {"team contest, pupil", 1, false, false, 1, "%team", 1, true},
        {"team contest, minimal reports", 1, false, false, 0, "%team", 0, true},
        {"teacher always gets detail 2 with points", 0, false, false, 0, "%team", 2, true},
        {"teacher in a contest_options.personal contest", 0, true, false, 1, "%personal", 2, true},
        {"pupil in a contest_options.personal contest: no points", 1, true, false, 2, "%personal", 2, false},
        {"pupil, deferred verification", 1, true, true, 1, "%preliminary", 1, false},
        {"guest is judged as a team even in a contest_options.personal contest", 2, true, true, 1, "%team", 1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        contest_options.personal = r.personal;
        contest_options.defer_verification = r.defer;
        contest_options.report_detail = r.report_detail;
        // Removes the log so that checker_runs() sees only this row's run.
        fs::remove(check_log_);
        outcome got = submit(r.user, 0, "c", scripted_source(0, partial_report));
        EXPECT_TRUE(got.result);
        ASSERT_EQ(got.texts.size(), 2u);
        EXPECT_EQ(got.texts[1], rendered(partial_report, r.detail, r.points));
        std::vector<std::vector<std::string>> runs = checker_runs();
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_EQ(runs[0].size(), 10u);
        // Index 3 holds the value after --configuration and index 7 the value after --user, in the
        // order the first test checks.
        EXPECT_EQ(runs[0][3], r.profile);
        EXPECT_EQ(runs[0][7], users[r.user].name);
    }
}

TEST_F(submission, sources_are_kept_when_preliminary_passed_or_keep_all_is_on) {
    struct row {
        const char* what;
        bool keep_all;
        std::string report;
        bool kept;
    };
    const row rows[] = {
        {"failed preliminary, keep_all off", false, failed_report, false},
        {"failed preliminary, keep_all on", true, failed_report, true},
        {"passed preliminary, failed normal", false, partial_report, true},
        {"accepted", false, accepted_report(5), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The kept file from the previous row is removed, and the attempts cleared, so existence
        // and the count of one reflect this row alone.
        fs::remove("files/gus-0.pas");
        free_attempts();
        contest_options.keep_all_solutions = r.keep_all;
        int32_t registered = registry_size();
        const std::string source = scripted_source(0, r.report);
        outcome got = submit(2, 0, "pas", source);
        EXPECT_TRUE(got.result);
        ASSERT_EQ(got.texts.size(), 2u);
        // gus belongs to group 2. With personal off this is detail 1 with points.
        EXPECT_EQ(got.texts[1], rendered(r.report, 1, true));
        EXPECT_EQ(attempts_count(), 1) << "recorded whether kept or not";
        EXPECT_EQ(file_exists("files/gus-0.pas"), r.kept);
        if (r.kept) {
            EXPECT_EQ(read_file_text("files/gus-0.pas"), source);
        }
        EXPECT_EQ(registry_size(), registered + (r.kept ? 1 : 0));
        // The temporary source is removed whether or not it is kept.
        EXPECT_FALSE(file_exists("files/gus-0-temp.pas"));
    }
}

// Only a source in a language the checker compiles is kept (whatever the
// letter case of its extension, kept in lower case): another could never be
// judged again by a re-check.
TEST_F(submission, only_sources_the_checker_compiles_are_kept) {
    struct row {
        std::string extension;
        const char* kept;  // null: none
    };
    const row rows[] = {
        {"c", "files/gus-0.c"},     {"cpp", "files/gus-0.cpp"}, {"pas", "files/gus-0.pas"},
        {"dpr", "files/gus-0.dpr"}, {"DPR", "files/gus-0.dpr"}, {"Cpp", "files/gus-0.cpp"},
        {"java", nullptr},          {"txt", nullptr},           {"d", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.extension);
        // Every possible kept name is removed, so the count below sees only this row's file.
        for (const char* extension : {"c", "cpp", "pas", "dpr", "java", "txt", "d"})
            fs::remove(std::string("files/gus-0.") + extension);
        int32_t registered = registry_size();
        EXPECT_TRUE(submit(2, 0, r.extension, scripted_source(0, accepted_report(5))).result);
        int kept_files = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator("files"))
            if (entry.path().filename().string().rfind("gus-0.", 0) == 0) ++kept_files;
        EXPECT_EQ(kept_files, r.kept ? 1 : 0);
        if (r.kept) {
            EXPECT_TRUE(file_exists(r.kept));
        }
        EXPECT_EQ(registry_size(), registered + (r.kept ? 1 : 0));
    }
}

TEST_F(submission, a_later_kept_source_replaces_the_earlier_and_registers_again) {
    const std::string first = scripted_source(0, accepted_report(4));
    // The extra newline makes the second source differ in its bytes, so the kept content shows
    // which source won.
    const std::string second = scripted_source(0, accepted_report(5) + "\n");
    int32_t registered = registry_size();
    EXPECT_TRUE(submit(1, 0, "cpp", first).result);
    EXPECT_TRUE(submit(1, 0, "cpp", second).result);
    EXPECT_EQ(read_file_text("files/ann-0.cpp"), second);
    // Every kept source is registered again, even under the same file name, so the registry grows
    // by two.
    EXPECT_EQ(registry_size(), registered + 2);
    EXPECT_EQ(attempts_count(), 2);
}

// A checker that copies the lock trace as it stands while it runs, then
// judges as the scripted one does.
void install_trace_copying_checker(const std::string& folder) {
    // ".locks" is the lock trace as far as it has been written when the checker starts. The script
    // then runs the scripted checker with the same arguments.
    write_file(folder + "/check", "#!/bin/sh\ncp .locks locks-while-checking\nexec " +
                                      test_support::scripted_checker_folder() + "/check \"$@\"\n");
    // Without execute permission the script could not be run as the checker.
    fs::permissions(folder + "/check", fs::perms::owner_all);
}

// Builds the trace lines the lock code writes for one label in the calling thread, for example
// "process_submit_request() in thread N: obtained the lock\n" for each step.
std::string lock_steps(const char* label, std::initializer_list<const char*> steps) {
    std::string lines;
    for (const char* step : steps)
        lines +=
            std::string(label) + "() in thread " + std::to_string(platform::current_thread_id()) + ": " + step + "\n";
    return lines;
}

// data_lock is taken, under the handler's own label, only to copy the user
// and the problem (in one hold), to record the attempt, to write the
// results file and to register the kept source: never while the checker
// runs.
TEST_F(submission, data_lock_is_free_while_the_checker_runs) {
    install_trace_copying_checker(dir_.path() + "/tracing");
    // While tracing lives, the copying checker is the one found on PATH.
    test_support::path_first tracing(dir_.path() + "/tracing");
    outcome got = submit(1, 0, "cpp", scripted_source(0, accepted_report(5)));
    EXPECT_TRUE(got.result);
    ASSERT_EQ(got.texts.size(), 2u);
    EXPECT_EQ(got.texts[1], rendered(accepted_report(5), 1, true));
    const std::string hold =
        lock_steps("process_submit_request", {"attempted to lock", "obtained the lock", "unlocked"});
    // While the checker runs, the trace holds exactly one finished hold, so data_lock was released
    // before the checker started.
    EXPECT_EQ(read_file_text("locks-while-checking"), hold) << "the user and the problem copied, then released";
    // Four holds in all: copying the user and problem, recording the attempt, writing the results
    // file and registering the kept source.
    EXPECT_EQ(read_file_text(".locks"), hold + hold + hold + hold);
}

TEST_F(submission, checker_outcomes_that_record_nothing) {
    struct row {
        const char* what;
        std::string source;
        std::string reply;  // the text after the acknowledgement
        bool checker_ran;
        std::string log_tail;  // after the checker's exit code
    };
    const std::string bad_configuration_line =
        "   ann: Checker reported invalid command line arguments or configuration.\n";
    const std::string unreadable_line = "   ann: Failed to collect brief information about results of verification.\n";
    // Exit 10 still gets the rendered report, while 128 and 200 get the configuration message.
    // Neither a missing report nor one cut off inside its root element can be summarised. No row
    // records anything.
    const row rows[] = {
        {"exit 10 shows the report", scripted_source(10, partial_report), rendered(partial_report, 1, true), true, ""},
        {"exit 128", scripted_source(128, partial_report),
         "Checker reported invalid command line arguments or configuration. Please contact your teacher.\n", true,
         bad_configuration_line},
        {"exit 200", scripted_source(200),
         "Checker reported invalid command line arguments or configuration. Please contact your teacher.\n", true,
         bad_configuration_line},
        {"no report", scripted_source(0), "Failed to process the checker report. Please contact your teacher.\n", true,
         unreadable_line},
        {"unreadable report", scripted_source(3, "<report verification-profile=\"%team\">\n"),
         "Failed to process the checker report. Please contact your teacher.\n", true, unreadable_line},
    };
    int32_t registered = registry_size();
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove(check_log_);
        fs::remove(".messages");
        outcome got = submit(1, 0, "cpp", r.source);
        EXPECT_TRUE(got.result);
        EXPECT_EQ(got.texts, (std::vector<std::string>{acknowledgement, r.reply}));
        EXPECT_EQ(checker_runs().size(), 1u);
        std::string log = read_file_text(".messages");
        // Only what is logged after the exit code line is compared; earlier lines are the same for
        // every row.
        size_t exited = log.find("   ann: Checker exited with code ");
        ASSERT_NE(exited, std::string::npos) << log;
        EXPECT_EQ(log.substr(log.find('\n', exited) + 1), r.log_tail);
        EXPECT_EQ(attempts_count(), 0);
        EXPECT_FALSE(file_exists(".results"));
        // The temporary source was removed and nothing was kept.
        EXPECT_TRUE(folder_entries("files").empty());
        EXPECT_EQ(registry_size(), registered);
    }
}

TEST_F(submission, exit_code_127_is_recorded_like_zero) {
    outcome got = submit(1, 0, "cpp", scripted_source(127, accepted_report(6)));
    EXPECT_TRUE(got.result);
    ASSERT_EQ(attempts_count(), 1);
    EXPECT_EQ(attempts->points, 6);
    EXPECT_TRUE(attempts->normal);
}

TEST_F(submission, a_checker_that_cannot_start_leaves_no_temporary_file) {
    // The checker is looked up only in a folder that does not exist, so it cannot be started.
    test_support::path_first nowhere(dir_.path() + "/no-checker-here", true);
    outcome got = submit(1, 0, "cpp", scripted_source(0, accepted_report(5)));
    EXPECT_TRUE(got.result);
    EXPECT_EQ(got.texts,
              (std::vector<std::string>{acknowledgement, "Failed to run the checker. Please contact your teacher.\n"}));
    // The temporary source written before the checker launch is removed again.
    EXPECT_TRUE(folder_entries("files").empty());
    EXPECT_EQ(attempts_count(), 0);
}

TEST_F(submission, malformed_requests_get_only_the_acknowledgement) {
    const std::string source = scripted_source(0, accepted_report(5));
    const int32_t size = static_cast<int32_t>(source.size());
    struct row {
        const char* what;
        std::vector<uint8_t> payload;
    };
    const row rows[] = {
        {"slash in the extension", submit_payload(0, "c/x", source)},
        {"parent folder as extension", submit_payload(0, "../c", source)},
        {"dot in the extension", submit_payload(0, "c.x", source)},
        {"backslash in the extension", submit_payload(0, "c\\x", source)},
        {"blank in the extension", submit_payload(0, "c x", source)},
        {"non-ASCII letter in the extension", submit_payload(0, "c\xe9", source)},
        {"empty extension", submit_payload(0, "", source)},
        {"extension length one more", raw_submit(0, 4, size, std::string("cpp", 4), source)},
        {"extension length one less", raw_submit(0, 2, size, std::string("cpp", 4), source)},
        {"negative extension length", raw_submit(0, -1, size, std::string("cpp", 4), source)},
        {"extension without its zero", raw_submit(0, 3, 0, "cpp", "")},
        {"source length one more", raw_submit(0, 3, size + 1, std::string("cpp", 4), source)},
        {"huge source length", raw_submit(0, 3, 0x7FFFFFFF, std::string("cpp", 4), source)},
        {"negative source length", raw_submit(0, 3, -1, std::string("cpp", 4), source)},
        {"code alone", std::vector<uint8_t>{4, 0, 0, 0}},
        {"cut inside the fields", std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 0, 0, 3, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        outcome got = submit_raw(1, r.payload);
        // false tells the caller to drop the connection.
        EXPECT_FALSE(got.result);
        EXPECT_EQ(got.texts, std::vector<std::string>{acknowledgement});
    }
    EXPECT_TRUE(folder_entries("files").empty());
    EXPECT_TRUE(folder_entries("temp").empty());
    std::vector<std::string> here = folder_entries(".");
    std::sort(here.begin(), here.end());
    // Apart from the lock trace and message log, the handler created nothing, and the missing
    // check log shows the checker never ran.
    EXPECT_EQ(here, (std::vector<std::string>{".locks", ".messages", "files", "temp"}));
    EXPECT_FALSE(file_exists(check_log_));
    EXPECT_EQ(attempts_count(), 0);
}

TEST_F(submission, invalid_problem_index_is_refused_and_ends_the_connection) {
    // -1, one past the last problem, and the largest int32 value.
    for (int32_t index : {-1, problems_count, 0x7FFFFFFF}) {
        SCOPED_TRACE(index);
        outcome got = submit(1, index, "cpp", scripted_source(0, accepted_report(5)));
        EXPECT_FALSE(got.result);
        EXPECT_EQ(got.texts, (std::vector<std::string>{acknowledgement, invalid_problem_text}));
    }
    EXPECT_TRUE(folder_entries("files").empty());
    EXPECT_FALSE(file_exists(check_log_));
}

TEST_F(submission, removed_and_other_groups_problems_are_judged_and_recorded) {
    // Problem 1 belongs to group 0, problem 2 is removed; ann is of group 1.
    for (int32_t problem : {1, 2}) {
        SCOPED_TRACE(problem);
        free_attempts();
        // Neither the problem's group nor its removal stops judging.
        outcome got = submit(1, problem, "c", scripted_source(0, accepted_report(2)));
        EXPECT_TRUE(got.result);
        ASSERT_EQ(attempts_count(), 1);
        EXPECT_EQ(attempts->problem_index, problem);
        EXPECT_TRUE(file_exists("files/ann-" + std::to_string(problem) + ".c"));
    }
}

TEST_F(submission, a_connection_without_user_is_told_so_and_nothing_is_judged) {
    // -1 and one past the last user both count as not logged in. The handler returns true, so the
    // connection stays open.
    for (int32_t user : {-1, users_count}) {
        SCOPED_TRACE(user);
        outcome got = submit(user, 0, "cpp", scripted_source(0, accepted_report(5)));
        EXPECT_TRUE(got.result);
        EXPECT_EQ(got.texts, (std::vector<std::string>{acknowledgement, "You are not logged in.\n"}));
    }
    EXPECT_TRUE(folder_entries("files").empty());
    EXPECT_FALSE(file_exists(check_log_));
    EXPECT_EQ(attempts_count(), 0);
}

TEST_F(submission, the_end_of_the_contest_is_tested_on_whole_minutes) {
    // A minute whose six-decimal day fraction lies a hair below the minute
    // itself, as ".options" stores such a time.
    int32_t minute = 721;
    while (six_decimals(minute / 1440.0) >= minute / 1440.0) ++minute;
    // A search that ran past 1439 would find no minute of the day.
    ASSERT_LT(minute, 1440);
    set_local_minute(minute);
    // Confirms that the TZ change took effect.
    ASSERT_EQ(current_minute_of_day(), minute);
    struct row {
        const char* what;
        double start, end;
        bool over;
    };
    // The end is compared in whole minutes: an end a hair below the current minute, or with 45000
    // days in front of it, still allows the submission. The start time is never checked.
    const row rows[] = {
        {"ending in this very minute", 0.0, six_decimals(minute / 1440.0), false},
        {"ending this minute, with a date part", 0.0, 45000 + six_decimals(minute / 1440.0), false},
        {"ended a minute ago", 0.0, six_decimals((minute - 1) / 1440.0), true},
        {"not started yet: no start test", six_decimals((minute + 60) / 1440.0), 0.999306, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        free_attempts();
        fs::remove(check_log_);
        fs::remove(".results");
        contest_options.start_time = r.start;
        contest_options.end_time = r.end;
        outcome got = submit(1, 0, "cpp", scripted_source(0, accepted_report(5)));
        EXPECT_TRUE(got.result);
        ASSERT_EQ(got.texts.size(), 2u);
        EXPECT_EQ(got.texts[0], acknowledgement);
        if (r.over) {
            EXPECT_EQ(got.texts[1], "The contest is over.\n");
            EXPECT_EQ(attempts_count(), 0);
            EXPECT_FALSE(file_exists(check_log_));
            EXPECT_FALSE(file_exists(".results"));
        } else {
            EXPECT_EQ(got.texts[1], rendered(accepted_report(5), 1, true));
            ASSERT_EQ(attempts_count(), 1);
            EXPECT_DOUBLE_EQ(attempts->time, minute / 1440.0);
        }
    }
    // If the minute changed during the rows, their outcomes would not be tied to the minute that
    // was set.
    EXPECT_EQ(current_minute_of_day(), minute) << "the minute changed while the test ran";
}

TEST_F(submission, the_attempts_time_is_the_hours_and_the_minutes_added_as_day_fractions_bit_for_bit) {
    // A minute at which hours / 24 + minutes / 1440 is not the double of the
    // minute / 1440 and lies below it, so that the ranking counts one minute
    // less: the results file has always held that form.
    auto recorded_form = [](int32_t m) { return (m / 60) / 24.0 + (m % 60) / 1440.0; };
    int32_t minute = 601;
    while (!(recorded_form(minute) < minute / 1440.0)) ++minute;
    // The search must stay within the day.
    ASSERT_LT(minute, 1440);
    set_local_minute(minute);
    ASSERT_EQ(current_minute_of_day(), minute);
    ASSERT_TRUE(submit(1, 0, "cpp", scripted_source(0, accepted_report(5))).result);
    ASSERT_EQ(attempts_count(), 1);
    double expected = recorded_form(minute);
    // memcmp compares every bit, where EXPECT_DOUBLE_EQ would accept a value a few units off.
    EXPECT_EQ(std::memcmp(&attempts->time, &expected, sizeof expected), 0)
        << std::hexfloat << attempts->time << " for minute " << minute << ", not " << expected;
    EXPECT_EQ(current_minute_of_day(), minute) << "the minute changed while the test ran";
}

TEST_F(submission, storing_failures_are_told_and_the_connection_stays) {
    // The temporary source cannot be written: nothing is judged.
    fs::remove("files");
    outcome got = submit(1, 0, "cpp", scripted_source(0, accepted_report(5)));
    EXPECT_TRUE(got.result);
    EXPECT_EQ(got.texts, (std::vector<std::string>{acknowledgement, store_failed_text}));
    EXPECT_FALSE(file_exists(check_log_));
    EXPECT_EQ(attempts_count(), 0);

    // The kept source cannot be written: the attempt is already recorded,
    // and no report follows.
    fs::create_directories("files/ann-0.cpp");
    int32_t registered = registry_size();
    got = submit(1, 0, "cpp", scripted_source(0, accepted_report(5)));
    EXPECT_TRUE(got.result);
    EXPECT_EQ(got.texts, (std::vector<std::string>{acknowledgement, store_failed_text}));
    EXPECT_EQ(attempts_count(), 1);
    EXPECT_TRUE(file_exists(".results"));
    EXPECT_EQ(registry_size(), registered);
    // The temporary source is still removed on this path.
    EXPECT_FALSE(file_exists("files/ann-0-temp.cpp"));
}

// The results file cannot be written (its folder is missing, as a full disk
// would refuse it): the contestant is told so instead of the outcome, the
// attempt stays in memory, and the next write that succeeds saves it.
TEST_F(submission, an_attempt_the_results_file_cannot_take_gets_no_report_and_is_saved_later) {
    release(contest_options.results_file);
    // The pointer is cleared after release so that no released buffer is left in the options.
    contest_options.results_file = nullptr;
    saprintf(&contest_options.results_file, "%s", "disk/.results");
    outcome got = submit(1, 0, "cpp", scripted_source(0, accepted_report(5)));
    EXPECT_TRUE(got.result);
    EXPECT_EQ(got.texts, (std::vector<std::string>{acknowledgement, store_failed_text}));
    EXPECT_EQ(attempts_count(), 1);
    // The attempt stays in memory while results_saved() reports the file as out of date.
    EXPECT_FALSE(results_saved());
    EXPECT_TRUE(file_exists("files/ann-0.cpp")) << "the source is kept as for any recorded attempt";
    std::string log = read_file_text(".messages");
    EXPECT_NE(log.find("Failed to open the saved results file\n"), std::string::npos);
    EXPECT_NE(log.find("   ann: The attempt is not in the results file yet.\n"), std::string::npos);

    EXPECT_FALSE(retry_results_save()) << "still no room";
    fs::create_directories("disk");
    // Once the folder exists, the retry writes the pending attempt.
    EXPECT_TRUE(retry_results_save());
    EXPECT_TRUE(results_saved());
    std::string results = read_file_text("disk/.results");
    // The retry writes exactly one line, for the one recorded attempt.
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 1);
    EXPECT_NE(read_file_text(".messages").find("The results file 'disk/.results' was written after an earlier failure"),
              std::string::npos);
    // results_file is shared and the constructor does not reset it, so the relative path is put
    // back for the tests that follow.
    release(contest_options.results_file);
    contest_options.results_file = nullptr;
    saprintf(&contest_options.results_file, "%s", ".results");
}

TEST_F(submission, a_report_that_cannot_be_sent_ends_the_connection_after_recording) {
    // With the client end gone, sending the final report fails.
    ends_.lose_client();
    std::vector<uint8_t> request = submit_payload(0, "cpp", scripted_source(0, accepted_report(5)));
    int32_t ann = 1;
    request_context context{ends_.record, ann};
    // false ends the connection, yet the attempt was recorded and the source kept before the send.
    EXPECT_FALSE(process_submit_request(context, request));
    EXPECT_EQ(attempts_count(), 1);
    EXPECT_TRUE(file_exists("files/ann-0.cpp"));
}

TEST_F(submission, send_checker_report_renders_for_the_users_group) {
    write_file("temp/given", partial_report);
    // User 0 is the teacher and gets detail 2. User 1 gets the configured detail 1. A missing file
    // produces the load-failure text and still returns true.
    EXPECT_TRUE(send_checker_report(ends_.record, 0, "temp/given"));
    EXPECT_TRUE(send_checker_report(ends_.record, 1, "temp/given"));
    EXPECT_TRUE(send_checker_report(ends_.record, 1, "temp/missing"));
    EXPECT_EQ(texts(), (std::vector<std::string>{rendered(partial_report, 2, true), rendered(partial_report, 1, true),
                                                 "Failed to load the checker report.\n"}));
}

// Submissions of two connections judged at the same time: each checker
// writes its own report file, and both attempts are recorded.
TEST_F(submission, two_connections_are_judged_at_once_with_their_own_reports) {
    // A checker that takes a moment, so that the two runs overlap.
    write_file("slow/check",
               "#!/bin/sh\nsleep 0.3\nexec " + test_support::scripted_checker_folder() + "/check \"$@\"\n");
    // The sleep of 0.3 seconds makes the two checker runs overlap in time.
    fs::permissions("slow/check", fs::perms::owner_all);
    test_support::path_first slow(dir_.path() + "/slow");

    // A second socket pair gives gus a connection of his own.
    test_support::connection_ends gus_ends;
    const std::string ann_source = scripted_source(0, accepted_report(7));
    const std::string gus_source = scripted_source(0, accepted_report(9));
    std::vector<uint8_t> ann_request = submit_payload(0, "cpp", ann_source);
    std::vector<uint8_t> gus_request = submit_payload(0, "cpp", gus_source);
    bool ann_result = false, gus_result = false;
    int32_t ann_index = 1, gus_index = 2;
    request_context ann_context{ends_.record, ann_index};
    request_context gus_context{gus_ends.record, gus_index};
    // Each handler runs on its own thread, so each report path carries that thread's id.
    test_support::bounded_thread ann([&] { ann_result = process_submit_request(ann_context, ann_request); });
    test_support::bounded_thread gus([&] { gus_result = process_submit_request(gus_context, gus_request); });
    // A handler that hangs fails the test after 60 seconds, with the given label naming the
    // submission.
    ann.join_within(std::chrono::seconds(60), "ann's submission");
    gus.join_within(std::chrono::seconds(60), "gus's submission");

    EXPECT_TRUE(ann_result);
    EXPECT_TRUE(gus_result);
    EXPECT_EQ(texts(), (std::vector<std::string>{acknowledgement, rendered(accepted_report(7), 1, true)}));
    EXPECT_EQ(texts(gus_ends), (std::vector<std::string>{acknowledgement, rendered(accepted_report(9), 1, true)}));

    ASSERT_EQ(attempts_count(), 2);
    int32_t points_of_ann = -1, points_of_gus = -1;
    // Points are matched by user, since the order of the attempts depends on which run recorded
    // first.
    for (attempt* a = attempts; a; a = a->next) (a->user_index == 1 ? points_of_ann : points_of_gus) = a->points;
    EXPECT_EQ(points_of_ann, 7);
    EXPECT_EQ(points_of_gus, 9);
    std::string results = read_file_text(".results");
    // One results line per attempt, written under data_lock by each run in turn.
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 2);
    EXPECT_EQ(read_file_text("files/ann-0.cpp"), ann_source);
    EXPECT_EQ(read_file_text("files/gus-0.cpp"), gus_source);
    // Each run left its own report behind.
    std::vector<std::string> reports = folder_entries("temp");
    ASSERT_EQ(reports.size(), 2u);
    std::vector<std::string> contents{read_file_text("temp/" + reports[0]), read_file_text("temp/" + reports[1])};
    // The contents are sorted because the order of directory entries is unspecified.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{accepted_report(7), accepted_report(9)}));
}

}  // namespace
