/*
 * Writes a contest log file for tests. The records are serialised as a JSON list into path plus
 * ".json", then a Python script from the source tree named by CONTEST_SOURCE turns that list into
 * the log at path, and the list file is deleted. Problems are reported through gtest. An ASSERT_
 * here returns only from write_contest_log, so the caller carries on after it.
 */
#include "tests/support/contest_log_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

namespace {

// A JSON string of an ASCII text.
std::string json_text(const std::string& text) {
    std::string quoted = "\"";
    // Bytes are taken unsigned so that the comparisons with 0x80 and 0x20 hold for bytes above
    // 127.
    for (unsigned char c : text) {
        // A non-ASCII byte records a failure but is still copied into the output.
        if (c >= 0x80) ADD_FAILURE() << "a log fixture text is not ASCII: " << text;
        if (c == '"' || c == '\\' || c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string json_record(const log_entry& record) {
    std::string json = "{\"user\": " + json_text(record.user) + ", \"directory\": " + json_text(record.directory);
    // The integer fields are written in a fixed order, each as ", \"key\": value".
    for (auto [key, value] : {std::pair{"day", record.day},
                              {"month", record.month},
                              {"year", record.year},
                              {"hour", record.hour},
                              {"minute", record.minute},
                              {"passed", record.passed},
                              {"unused", record.unused}})
        json += std::string(", \"") + key + "\": " + std::to_string(value);
    json += ", \"report\": " + json_text(record.report);
    // report_length is an optional field and is written only when it is set.
    if (record.report_length) json += ", \"report_length\": " + std::to_string(*record.report_length);
    return json + "}";
}

}  // namespace

void write_contest_log(const std::string& path, const std::vector<log_entry>& records) {
    std::string list = "[";
    // A separator goes before every record except the first; the size is 1 only while the string
    // holds just the opening bracket.
    for (const log_entry& record : records) list += (list.size() > 1 ? ",\n" : "") + json_record(record);
    list += "]\n";
    const std::string list_path = path + ".json";
    write_file(list_path, list);
    const char* source = std::getenv("CONTEST_SOURCE");
    ASSERT_NE(source, nullptr) << "CONTEST_SOURCE names the source tree";
    // Both paths are wrapped in single quotes so that a path containing spaces reaches the script
    // as a single argument.
    std::string command =
        std::string("python3 '") + source + "/scripts/write-contest-log' '" + list_path + "' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // This line is reached only when the script succeeded, because a failing ASSERT returns first
    // and leaves the list file behind.
    std::remove(list_path.c_str());
}

int64_t log_record_size(const log_entry& record) {
    // The size grows by one per report byte; a 20-byte report, for example, gives 600.
    return 580 + static_cast<int64_t>(record.report.size());
}

}  // namespace test_support
