/*
 * Builds and parses the client's request payloads with payload_writer and payload_reader. The
 * login and submit layouts carry length fields, and the parsers check these against the texts that
 * follow. Relogin and password change carry bare zero-terminated texts. read_submit_head reads and
 * validates the fields before the source, and both the full submit parse and parse_submit_head use
 * it.
 */
#include "wire/requests.h"

#include "wire/payload_codec.h"

namespace wire {

namespace {

// A text whose length field must equal its number of characters.
bool counted_text(payload_reader& in, int32_t count, std::string& value) {
    // The count excludes the zero, so "bob" must come with 3. A negative count never matches a
    // size.
    return in.text(value) && static_cast<int64_t>(value.size()) == count;
}

bool ascii_letters_and_digits(std::string_view text) {
    for (char c : text) {
        // Bytes are compared as ranges of ASCII values, so dots, slashes and any byte of 128 or
        // more are refused. An empty extension passes.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> build_login_request(std::string_view login_name, std::string_view password,
                                         std::string_view host_name, uint32_t version) {
    // Each text length is bounded before any byte is written, so a refused request builds nothing.
    if (!fits_i32(login_name.size()) || !fits_i32(password.size()) || !fits_i32(host_name.size())) return {};
    payload_writer out;
    out.u32(msg_login);
    out.u32(version);
    out.i32(static_cast<int32_t>(login_name.size()));
    out.i32(static_cast<int32_t>(password.size()));
    out.i32(static_cast<int32_t>(host_name.size()));
    out.text(login_name);
    out.text(password);
    out.text(host_name);
    return std::move(out.bytes);
}

bool login_request_version(const uint8_t* payload, size_t length, uint32_t& version) {
    payload_reader in(payload, length);
    // Reads only the code and the version, so it succeeds on any payload of at least eight bytes
    // that starts with the login code.
    return in.code(msg_login) && in.u32(version);
}

bool parse_login_request(const uint8_t* payload, size_t length, login_request& out) {
    payload_reader in(payload, length);
    int32_t login_length, password_length, host_length;
    // The texts are tested in this order: login name, password, host name.
    return in.code(msg_login) && in.u32(out.version) && in.i32(login_length) && in.i32(password_length) &&
           in.i32(host_length) && counted_text(in, login_length, out.login_name) &&
           counted_text(in, password_length, out.password) && counted_text(in, host_length, out.host_name);
}

std::vector<uint8_t> build_relogin_request(std::string_view login_name) {
    payload_writer out;
    out.u32(msg_relogin);
    // No length field precedes the name, so the reader finds its end by the zero alone.
    out.text(login_name);
    return std::move(out.bytes);
}

bool parse_relogin_request(const uint8_t* payload, size_t length, relogin_request& out) {
    payload_reader in(payload, length);
    return in.code(msg_relogin) && in.text(out.login_name);
}

std::vector<uint8_t> build_submit_request(int32_t problem_index, std::string_view extension,
                                          std::span<const uint8_t> source) {
    // The problem index is written as given; only the two sizes are bounded.
    if (!fits_i32(extension.size()) || !fits_i32(source.size())) return {};
    payload_writer out;
    out.u32(msg_submit);
    out.i32(problem_index);
    out.i32(static_cast<int32_t>(extension.size()));
    out.i32(static_cast<int32_t>(source.size()));
    out.text(extension);
    out.raw(source);
    return std::move(out.bytes);
}

namespace {

bool read_submit_head(payload_reader& in, submit_head& out) {
    int32_t extension_length, source_size;
    if (!(in.code(msg_submit) && in.i32(out.problem_index) && in.i32(extension_length) && in.i32(source_size) &&
          source_size >= 0 && counted_text(in, extension_length, out.extension) &&
          ascii_letters_and_digits(out.extension)))
        return false;
    // The cast keeps the value because a negative source_size was refused above.
    out.source_size = static_cast<uint32_t>(source_size);
    return true;
}

}  // namespace

bool parse_submit_request(const uint8_t* payload, size_t length, submit_request& out) {
    payload_reader in(payload, length);
    submit_head head;
    // On failure out is left untouched. The head goes into a local, and the source view is set
    // only when the whole source lies inside the payload.
    if (!read_submit_head(in, head) || !in.raw(head.source_size, out.source)) return false;
    out.problem_index = head.problem_index;
    out.extension = std::move(head.extension);
    return true;
}

bool parse_submit_head(const uint8_t* payload, size_t length, submit_head& out) {
    payload_reader in(payload, length);
    // Reads nothing past the head, so it succeeds even when fewer than source_size bytes follow.
    return read_submit_head(in, out);
}

std::vector<uint8_t> build_password_change_request(std::string_view current_password, std::string_view new_password) {
    payload_writer out;
    out.u32(msg_change_password);
    // No length fields: each password ends at its zero, so an empty one is a single zero byte.
    out.text(current_password);
    out.text(new_password);
    return std::move(out.bytes);
}

bool parse_password_change_request(const uint8_t* payload, size_t length, password_change_request& out) {
    payload_reader in(payload, length);
    return in.code(msg_change_password) && in.text(out.current_password) && in.text(out.new_password);
}

std::vector<uint8_t> build_description_request(int32_t problem_index) {
    payload_writer out;
    out.u32(msg_description_request);
    out.i32(problem_index);
    return std::move(out.bytes);
}

bool parse_description_request(const uint8_t* payload, size_t length, description_request& out) {
    payload_reader in(payload, length);
    return in.code(msg_description_request) && in.i32(out.problem_index);
}

}  // namespace wire
