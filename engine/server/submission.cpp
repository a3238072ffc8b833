#include "engine/server/submission.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/locks.h"
#include "engine/base/logs.h"
#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/base/whole_files.h"
#include "engine/contest/events.h"
#include "engine/contest/kept_sources.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/judging/checker_runner.h"
#include "engine/judging/judging_queue.h"
#include "engine/reports/report_reading.h"
#include "engine/reports/report_rendering.h"
#include "engine/server/connections.h"
#include "engine/server/login_requests.h"
#include "engine/server/results_commit.h"
#include "platform/core/files.h"
#include "platform/core/source_extension.h"
#include "platform/core/threads.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace {

const char lock_label[] = "process_submit_request";

const char acknowledgement[] = "    The server has received your request.\nPlease wait while it is being processed.\n";
const char invalid_problem_text[] =
    "    Client specified invalid problem id. This is a bug in\nclient software. Please contact your teacher.\n";
const char contest_over_text[] = "The contest is over.\n";
const char store_failed_text[] = "Failed to store the source file. Please contact your teacher.\n";
const char compare_failed_text[] =
    "    Failed to compare your source file with other solutions.\nPlease contact your teacher.\n";
const char borrowed_text[] =
    "   The file that you are trying to submit has been submitted earlier\nby another student.\n";
const char checker_failed_text[] = "Failed to run the checker. Please contact your teacher.\n";
const char checker_configuration_text[] =
    "Checker reported invalid command line arguments or configuration. Please contact your teacher.\n";
const char report_failed_text[] = "Failed to process the checker report. Please contact your teacher.\n";
const char report_unloaded_text[] = "Failed to load the checker report.\n";
// Each text the Reports page shows ends its last line.
const std::string no_user_report = std::string(no_user_text) + "\n";

// What the handler uses of the user, copied under data_lock when it starts:
// the console may rename the user or move it to another group meanwhile.
struct submitter {
    std::string name;
    int32_t group_id = 0;
};

// With data_lock held.
bool copy_submitter_locked(int32_t user_index, submitter& who) {
    bool known = user_index >= 0 && user_index < users_count;
    if (known) {
        who.name = users[user_index].name;
        who.group_id = users[user_index].group_id;
    }
    return known;
}

bool copy_submitter(int32_t user_index, submitter& who) {
    data_lock_guard hold(lock_label);
    return copy_submitter_locked(user_index, who);
}

// The problem's directory, with data_lock held; false for an index that
// names no problem. Removed problems and other groups' problems are judged.
bool copy_problem_directory_locked(int32_t problem_index, std::string& directory) {
    bool known = problem_index >= 0 && problem_index < problems_count;
    if (known) directory = problems[problem_index].directory;
    return known;
}

// Everything the handler reads of the model, copied in one hold of
// data_lock: a burst of submissions waits for the lock once each, not once
// per lookup.
struct lookups {
    submitter who;
    bool has_user = false;
    bool known_problem = false;
    std::string directory;
};

lookups look_up(int32_t user_index, int32_t problem_index) {
    lookups found;
    data_lock_guard hold(lock_label);
    found.has_user = copy_submitter_locked(user_index, found.who);
    found.known_problem = copy_problem_directory_locked(problem_index, found.directory);
    return found;
}

// A text that does not reach the client changes nothing else: the
// submission goes on as if it had been sent.
void reply(const connection& link, const submitter& who, const char* text) {
    if (!send_submit_reply(link, text)) log_message("%6s: Failed to reply to client.\n", who.name.c_str());
}

// The request as sent is well formed only when its extension is one or more
// ASCII letters and digits: the extension becomes part of a file name under
// "files/", and "name-N." with nothing after the dot could not be read back
// by the start-up scan of that folder.
bool parse_request(const uint8_t* payload, size_t length, wire::submit_request& request) {
    return wire::parse_submit_request(payload, length, request) && !request.extension.empty();
}

// A request whose source was too long to be read: its fields alone.
bool parse_cut_request(const uint8_t* payload, size_t length, wire::submit_head& head) {
    return wire::parse_submit_head(payload, length, head) && !head.extension.empty();
}

std::string source_path(const submitter& who, int32_t problem_index, const std::string& extension, bool temporary) {
    return "files/" + who.name + "-" + std::to_string(problem_index) + (temporary ? "-temp." : ".") + extension;
}

bool store_source(const std::string& path, const wire::submit_request& request) {
    return save_file(path.c_str(), request.source.data(), static_cast<int32_t>(request.source.size()));
}

// ".cheats" gathers the sources taken for copies of another contestant's.
void log_cheat(const submitter& who, int32_t problem_index, const char* author) {
    FILE* file = std::fopen(".cheats", "ae");
    if (!file) return;
    std::fprintf(file, "Student '%s' attempted to submit solution of problem %d written by '%s'.\n", who.name.c_str(),
                 problem_index, author);
    std::fclose(file);
}

// Whether the source may be judged. is_borrowed never takes a source for a
// copy, but its other answers are handled all the same: each is told to the
// contestant, and the source under test goes.
bool judge_allowed(const connection& link, const submitter& who, int32_t problem_index, const std::string& temporary) {
    bool borrowed = false;
    char* author = nullptr;
    bool compared = is_borrowed(temporary.c_str(), who.name.c_str(), &borrowed, &author);
    bool allowed = compared && !borrowed;
    if (!compared) {
        log_message("%6s: Failed to determine if the source file had been borrowed.\n", who.name.c_str());
        reply(link, who, compare_failed_text);
    } else if (borrowed) {
        const char* shown = author ? author : "";
        log_message("%6s: The source file seems to have been borrowed from '%s'.\n", who.name.c_str(), shown);
        log_cheat(who, problem_index, shown);
        reply(link, who, borrowed_text);
    }
    if (!allowed) std::remove(temporary.c_str());
    if (author) release(author);
    return allowed;
}

bool send_report_for_group(const connection& link, int32_t group_id, const char* report_path) {
    bool show_points = !(group_id == 1 && contest_options.personal.load());
    int32_t detail = group_id == 0 ? 2 : contest_options.report_detail.load();
    char* text = nullptr;
    if (!load_report_text(report_path, detail, show_points, &text)) saprintf(&text, "%s", report_unloaded_text);
    bool sent = send_submit_reply(link, text);
    if (!sent) log_message("\tFailed to send the checker report.\n");
    release(text);
    return sent;
}

const char source_too_large_text[] = "The source file is too large: at most 256 KiB (262144 bytes) may be submitted.\n";

const char* yes_no(bool value) {
    return value ? "true" : "false";
}

// Steps after the checker has judged the source: the outcome recorded, the
// source kept when wanted, the report sent.
bool finish_judged(const connection& link, int32_t user_index, const submitter& who,
                   const wire::submit_request& request, double time, const std::string& report_path) {
    bool preliminary = false;
    bool normal = false;
    int32_t tests_passed = 0;
    int32_t points = 0;
    if (!load_brief_results(report_path.c_str(), preliminary, normal, tests_passed, points)) {
        log_message("%6s: Failed to collect brief information about results of verification.\n", who.name.c_str());
        reply(link, who, report_failed_text);
        return true;
    }
    log_message("%6s: Preliminary tests passed: %s, normal tests passed: %s.\n", who.name.c_str(), yes_no(preliminary),
                yes_no(normal));
    log_message("%6s: Tests passed: %d, points gained: %d.\n", who.name.c_str(), tests_passed, points);

    bool recorded =
        record_attempt(lock_label, user_index, request.problem_index, time, preliminary, normal, tests_passed, points);
    // The attempt stays in memory, and the results file is written again
    // soon (engine/server/results_retry.h); until then the contestant is
    // told of no outcome that could still be lost.
    if (!recorded) log_message("%6s: The attempt is not in the results file yet.\n", who.name.c_str());

    // A source the checker cannot compile is judged and answered, but never
    // kept: it cannot be judged again, and would only fill the disk.
    if ((preliminary || contest_options.keep_all_solutions.load()) && checker_compiles(request.extension)) {
        // Kept under the extension's one spelling, so that "CPP" after "cpp"
        // replaces the same kept file.
        std::string extension = platform::extension_key(request.extension);
        if (!store_source(source_path(who, request.problem_index, extension, false), request)) {
            log_message("%6s: Failed to store the source file.\n", who.name.c_str());
            reply(link, who, store_failed_text);
            return true;
        }
        data_lock_guard hold(lock_label);
        register_source_file(who.name.c_str(), request.problem_index, extension.c_str());
    }
    if (!recorded) {
        reply(link, who, store_failed_text);
        return true;
    }
    return send_report_for_group(link, who.group_id, report_path.c_str());
}

// The stored source judged by the checker and its outcome handled.
bool judge(const connection& link, int32_t user_index, const submitter& who, const wire::submit_request& request,
           const std::string& directory, double time) {
    std::string temporary = source_path(who, request.problem_index, request.extension, true);
    if (!store_source(temporary, request)) {
        // A partly written file is no source to keep around.
        std::remove(temporary.c_str());
        log_message("%6s: Failed to store the source file.\n", who.name.c_str());
        reply(link, who, store_failed_text);
        return true;
    }
    if (!judge_allowed(link, who, request.problem_index, temporary)) return true;

    // Each connection thread has a report file of its own, so that
    // submissions of several connections are judged at once.
    std::string report_path = "temp/report." + std::to_string(platform::current_thread_id());
    std::remove(report_path.c_str());
    int32_t code = 0;
    bool ran = false;
    {
        judging_turn turn;
        ran = run_checker(directory.c_str(), temporary.c_str(), who.name.c_str(), submission_profile(who.group_id),
                          report_path.c_str(), code);
    }
    std::remove(temporary.c_str());
    if (!ran) {
        log_message("%6s: Failed to run the checker.\n", who.name.c_str());
        reply(link, who, checker_failed_text);
        return true;
    }
    log_message("%6s: Checker exited with code %d.\n", who.name.c_str(), code);
    switch (classify_checker_exit(code)) {
    case checker_exit::invalid_configuration:
        log_message("%6s: Checker reported invalid command line arguments or configuration.\n", who.name.c_str());
        reply(link, who, checker_configuration_text);
        return true;
    case checker_exit::shown_only: return send_report_for_group(link, who.group_id, report_path.c_str());
    case checker_exit::recorded: break;
    }
    return finish_judged(link, user_index, who, request, time, report_path);
}

}  // namespace

namespace {

bool all_digits_or_letters(const std::string& text, bool digits_only) {
    if (text.empty()) return false;
    for (char c : text) {
        bool digit = c >= '0' && c <= '9';
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!digit && (digits_only || !letter)) return false;
    }
    return true;
}

// "USER-PROBLEM-temp.EXT", as source_path names a source under test; no kept
// source is named so, as its problem would be "temp".
bool is_source_under_test(const std::string& name) {
    const std::string marker = "-temp.";
    size_t at = name.rfind(marker);
    if (at == std::string::npos) return false;
    size_t dash = name.rfind('-', at == 0 ? 0 : at - 1);
    return dash != std::string::npos && dash > 0 && all_digits_or_letters(name.substr(dash + 1, at - dash - 1), true) &&
           all_digits_or_letters(name.substr(at + marker.size()), false);
}

}  // namespace

void remove_interrupted_submissions() {
    std::vector<std::string> names;
    platform::list_directory("files", names);
    for (const std::string& name : names) {
        std::string path = "files/" + name;
        if (!is_source_under_test(name) || platform::is_directory(path) || std::remove(path.c_str()) != 0) continue;
        log_message("Removed '%s', left behind by an interrupted judgement.\n", path.c_str());
    }
}

bool send_submit_reply(const connection& link, const char* text) {
    return send_to_connection(link, wire::build_text_message(text));
}

bool send_checker_report(const connection& link, int32_t user_index, const char* report_path) {
    submitter who;
    if (!copy_submitter(user_index, who)) return send_submit_reply(link, report_unloaded_text);
    return send_report_for_group(link, who.group_id, report_path);
}

namespace {

bool serve_submission(const connection& link, int32_t user_index, const uint8_t* payload, size_t length,
                      bool source_cut) {
    log_message("problem submittion request.\n");
    // Parsed before the lookups, which then need the lock only once; what
    // a malformed request gets is still told after the acknowledgement.
    wire::submit_request request;
    wire::submit_head head;
    const bool parsed = source_cut ? parse_cut_request(payload, length, head) : parse_request(payload, length, request);
    const int32_t problem_index = source_cut ? head.problem_index : request.problem_index;
    const size_t source_size = source_cut ? head.source_size : request.source.size();
    lookups found = look_up(user_index, parsed ? problem_index : -1);
    submitter& who = found.who;
    const bool has_user = found.has_user;
    if (!has_user) who.name = "unknown";
    if (!send_submit_reply(link, acknowledgement))
        log_message("%6s: Failed to notify user about his request being processed.\n", who.name.c_str());
    // The clock is read once: the same minute decides whether the contest is
    // over and is recorded with the attempt.
    int32_t minute = current_minute_of_day();
    // Formed as the results file has always held it: hours and minutes added
    // as separate fractions, which is not always the same double as minute / 1440.
    double time = (minute / 60) / 24.0 + (minute % 60) / 1440.0;

    if (!has_user) {
        log_message("%s", no_user_line);
        reply(link, who, no_user_report.c_str());
        return true;
    }
    if (!parsed) {
        log_message("%6s: Invalid packet.\n", who.name.c_str());
        return false;
    }
    const std::string& directory = found.directory;
    if (!found.known_problem) {
        log_message("%6s: Invalid problem id.\n", who.name.c_str());
        reply(link, who, invalid_problem_text);
        return false;
    }
    log_message("%6s: Problem: '%s'\n", who.name.c_str(), directory.c_str());
    // As the login window is tested: the clock's minute against the end
    // time to the second.
    if (after_contest_end(minute, contest_options.end_time.load())) {
        log_message("%6s: The contest is over.\n", who.name.c_str());
        reply(link, who, contest_over_text);
        return true;
    }
    if (source_cut || source_size > max_source_bytes) {
        log_message("%6s: The source file is too large (%zu bytes).\n", who.name.c_str(), source_size);
        reply(link, who, source_too_large_text);
        return true;
    }
    return judge(link, user_index, who, request, directory, time);
}

}  // namespace

bool process_submit_request(request_context& context, std::span<const uint8_t> payload) {
    bool result = serve_submission(context.link, context.user_index, payload.data(), payload.size(), context.cut);
    // The console hears of every submission, whatever its result.
    notify_state_change();
    return result;
}
