#pragma once
// Payloads that the client sends and the server reads (conventions in
// wire/messages.h).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/messages.h"

namespace wire {

// msg_login: code, version word, the three text lengths without their zeros
// (login name, password, host name), then the three texts with their zeros.
struct login_request {
    uint32_t version = 0;
    std::string login_name;
    std::string password;
    std::string host_name;
};
std::vector<uint8_t> build_login_request(std::string_view login_name, std::string_view password,
                                         std::string_view host_name, uint32_t version = protocol_version);
// The version word alone: the server tests it before the texts, so a request
// with a wrong version is refused even when its texts are malformed.
bool login_request_version(const uint8_t* payload, size_t length, uint32_t& version);
bool parse_login_request(const uint8_t* payload, size_t length, login_request& out);

// msg_relogin: code, then the login name and its zero; no length field.
struct relogin_request {
    std::string login_name;
};
std::vector<uint8_t> build_relogin_request(std::string_view login_name);
bool parse_relogin_request(const uint8_t* payload, size_t length, relogin_request& out);

// msg_problems_request: the code alone.
inline std::vector<uint8_t> build_problems_request() {
    return build_code_only(msg_problems_request);
}

// msg_submit: code, problem index, extension length E without its zero,
// source size S, the extension and its zero, then the S source bytes.
// The parser also requires every character of the extension to be an ASCII
// letter or digit, since the extension becomes part of a file name on the
// server.
struct submit_request {
    int32_t problem_index = 0;
    std::string extension;
    std::span<const uint8_t> source;
};
std::vector<uint8_t> build_submit_request(int32_t problem_index, std::string_view extension,
                                          std::span<const uint8_t> source);
bool parse_submit_request(const uint8_t* payload, size_t length, submit_request& out);

// The fields before the source, all that is read of a request too long to
// be read whole: its problem index, its extension, and the source size it
// announces.
struct submit_head {
    int32_t problem_index = 0;
    std::string extension;
    uint32_t source_size = 0;
};
bool parse_submit_head(const uint8_t* payload, size_t length, submit_head& out);

// msg_change_password: code, the current password and its zero, the new
// password and its zero (which may be empty); no length fields.
struct password_change_request {
    std::string current_password;
    std::string new_password;
};
std::vector<uint8_t> build_password_change_request(std::string_view current_password, std::string_view new_password);
bool parse_password_change_request(const uint8_t* payload, size_t length, password_change_request& out);

// msg_description_request: code, then the problem index.
struct description_request {
    int32_t problem_index = 0;
};
std::vector<uint8_t> build_description_request(int32_t problem_index);
bool parse_description_request(const uint8_t* payload, size_t length, description_request& out);

}  // namespace wire
