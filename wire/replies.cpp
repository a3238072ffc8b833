/*
 * Builds and parses the server's reply payloads on top of payload_writer and payload_reader.
 * Builders write the code and then each field in wire order, and return an empty vector for any
 * count or size beyond a signed 32-bit field. Parsers chain reader calls with &&, so the first
 * failing field stops the parse. The list and table parsers bound the announced count by the bytes
 * left before sizing their output, and clear that output when a later record fails.
 */
#include "wire/replies.h"

#include "wire/payload_codec.h"

namespace wire {

namespace {

std::vector<uint8_t> build_code_and_text(uint32_t code, std::string_view text) {
    payload_writer out;
    out.u32(code);
    out.text(text);
    return std::move(out.bytes);
}

bool parse_code_and_text(const uint8_t* payload, size_t length, uint32_t code, std::string& text) {
    payload_reader in(payload, length);
    return in.code(code) && in.text(text);
}

// One record of the problems list; T counts the title's zero.
bool parse_problem_entry(payload_reader& in, problem_entry& entry) {
    int32_t title_length;
    // The title length on the wire counts the zero, so the title "abc" must arrive with 4.
    // Widening to int64 keeps size()+1 from wrapping in the comparison.
    return in.i32(title_length) && in.i32(entry.index) && in.i32(entry.solved) && in.text(entry.title) &&
           static_cast<int64_t>(entry.title.size()) + 1 == title_length;
}

}  // namespace

std::vector<uint8_t> build_login_reply(bool accepted, int32_t reason) {
    payload_writer out;
    out.u32(accepted ? msg_login_accepted : msg_login_refused);
    // A refusal carries the caller's reason; an acceptance carries 0 whatever reason was passed.
    out.i32(accepted ? 0 : reason);
    return std::move(out.bytes);
}

bool parse_login_refused(const uint8_t* payload, size_t length, int32_t& reason) {
    payload_reader in(payload, length);
    return in.code(msg_login_refused) && in.i32(reason);
}

std::vector<uint8_t> build_text_message(std::string_view text) {
    return build_code_and_text(msg_text, text);
}

bool parse_text_message(const uint8_t* payload, size_t length, std::string& text) {
    return parse_code_and_text(payload, length, msg_text, text);
}

std::vector<uint8_t> build_description_error(std::string_view text) {
    return build_code_and_text(msg_description_error, text);
}

bool parse_description_error(const uint8_t* payload, size_t length, std::string& text) {
    return parse_code_and_text(payload, length, msg_description_error, text);
}

std::vector<uint8_t> build_description_file(std::string_view file_name, std::span<const uint8_t> document) {
    // Only the document's size is bounded here; the file name has no length field.
    if (!fits_i32(document.size())) return {};
    payload_writer out;
    out.u32(msg_description_file);
    out.i32(static_cast<int32_t>(document.size()));
    out.text(file_name);
    out.raw(document);
    return std::move(out.bytes);
}

bool parse_description_file(const uint8_t* payload, size_t length, description_file& out) {
    payload_reader in(payload, length);
    int32_t size;
    // A negative size is refused before it is cast to an unsigned count.
    return in.code(msg_description_file) && in.i32(size) && size >= 0 && in.text(out.file_name) &&
           in.raw(static_cast<uint64_t>(size), out.document);
}

std::vector<uint8_t> build_problems_list(const std::vector<problem_entry>& problems) {
    if (!fits_i32(problems.size())) return {};
    payload_writer out;
    out.u32(msg_problems_list);
    out.i32(static_cast<int32_t>(problems.size()));
    for (const problem_entry& entry : problems) {
        // The bound is on the length including its zero, which is the value written into the
        // record.
        if (!fits_i32(entry.title.size() + 1)) return {};
        out.i32(static_cast<int32_t>(entry.title.size() + 1));
        out.i32(entry.index);
        out.i32(entry.solved);
        out.text(entry.title);
    }
    return std::move(out.bytes);
}

bool parse_problems_list(const uint8_t* payload, size_t length, std::vector<problem_entry>& out) {
    out.clear();
    payload_reader in(payload, length);
    int32_t count;
    if (!in.code(msg_problems_list) || !in.i32(count) || count < 0) return false;
    // Every record takes at least 13 bytes; a count the payload cannot hold
    // is refused before anything is reserved for it.
    if (static_cast<uint64_t>(count) * 13 > in.remaining()) return false;
    // The 13 is three int32 fields plus at least the title's zero. For example, a count of 3 needs
    // 39 bytes left, so a payload with 30 left fails before the resize.
    out.resize(static_cast<size_t>(count));
    for (problem_entry& entry : out) {
        if (!parse_problem_entry(in, entry)) {
            // A failed record leaves no partial list behind.
            out.clear();
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> build_ranking(const ranking_table& table) {
    if (table.columns < 0 || table.rows < 0) return {};
    // Example: 3 columns and 4 rows need exactly 12 cells; 11 or 13 cells give an empty payload.
    // The product of two non-negative int32 values cannot overflow 64 bits.
    if (static_cast<uint64_t>(table.columns) * static_cast<uint64_t>(table.rows) != table.cells.size()) return {};
    payload_writer out;
    out.u32(msg_ranking);
    out.i32(table.columns);
    out.i32(table.rows);
    for (const std::string& cell : table.cells) out.text(cell);
    return std::move(out.bytes);
}

bool parse_ranking(const uint8_t* payload, size_t length, ranking_table& out) {
    // Cleared first so that an early failure leaves no stale cells; columns and rows may still
    // hold the values that were read.
    out.cells.clear();
    payload_reader in(payload, length);
    if (!in.code(msg_ranking) || !in.i32(out.columns) || !in.i32(out.rows)) return false;
    if (out.columns < 0 || out.rows < 0) return false;
    // Every cell takes at least its zero byte.
    uint64_t count = static_cast<uint64_t>(out.columns) * static_cast<uint64_t>(out.rows);
    // A 2-by-3 table needs at least 6 zero bytes, so fewer than 6 bytes left fails here.
    if (count > in.remaining()) return false;
    out.cells.resize(static_cast<size_t>(count));
    for (std::string& cell : out.cells) {
        if (!in.text(cell)) {
            out.cells.clear();
            return false;
        }
    }
    return true;
}

}  // namespace wire
