#pragma once
// Payloads that the server sends and the client reads (conventions in
// wire/messages.h).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/messages.h"

namespace wire {

// msg_login_accepted (code 256, then 0) when accepted, else
// msg_login_refused (code 257, then the reason).
std::vector<uint8_t> build_login_reply(bool accepted, int32_t reason);
// msg_login_accepted: the client reads the code only; its int32 is not read.
inline bool parse_login_accepted(const uint8_t* payload, size_t length) {
    return parse_code_only(payload, length, msg_login_accepted);
}
bool parse_login_refused(const uint8_t* payload, size_t length, int32_t& reason);

// msg_text: code, then the text and its zero.
std::vector<uint8_t> build_text_message(std::string_view text);
bool parse_text_message(const uint8_t* payload, size_t length, std::string& text);

// msg_description_error: code, then the text and its zero.
std::vector<uint8_t> build_description_error(std::string_view text);
bool parse_description_error(const uint8_t* payload, size_t length, std::string& text);

// msg_description_file: code, document size S, the bare file name and its
// zero, then the S bytes of the document.
struct description_file {
    std::string file_name;
    std::span<const uint8_t> document;
};
std::vector<uint8_t> build_description_file(std::string_view file_name, std::span<const uint8_t> document);
bool parse_description_file(const uint8_t* payload, size_t length, description_file& out);

// msg_problems_list: code, record count n, then n records of: title length T
// counting its zero, problem index, solved flag, the title and its zero.
struct problem_entry {
    std::string title;
    int32_t index = 0;
    int32_t solved = 0;
};
std::vector<uint8_t> build_problems_list(const std::vector<problem_entry>& problems);
bool parse_problems_list(const uint8_t* payload, size_t length, std::vector<problem_entry>& out);

// msg_ranking: code, columns, rows (the heading row included), then
// columns x rows cell texts with their zeros, row by row. The block is built
// by the ranking tables, which decide what the cells hold.
struct ranking_table {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<std::string> cells;  // row by row, columns * rows of them
};
// Empty when columns or rows is negative or the cell count differs.
std::vector<uint8_t> build_ranking(const ranking_table& table);
bool parse_ranking(const uint8_t* payload, size_t length, ranking_table& out);

// Messages of the code alone; parse them with parse_code_only.
inline std::vector<uint8_t> build_password_changed() {
    return build_code_only(msg_password_changed);
}
inline std::vector<uint8_t> build_password_wrong() {
    return build_code_only(msg_password_wrong);
}
inline std::vector<uint8_t> build_hide_ranking() {
    return build_code_only(msg_hide_ranking);
}
inline std::vector<uint8_t> build_contest_over() {
    return build_code_only(msg_contest_over);
}
inline std::vector<uint8_t> build_server_closed() {
    return build_code_only(msg_server_closed);
}
inline std::vector<uint8_t> build_server_opened() {
    return build_code_only(msg_server_opened);
}
inline std::vector<uint8_t> build_connection_closing() {
    return build_code_only(msg_connection_closing);
}

}  // namespace wire
