/*
 * Compares output with expected output by walking both texts at once, one token from each per
 * round, with a cursor for each. The first round where the two tokens differ, or where one text
 * has run out, decides the verdict and writes a note naming the token's number. Tokens in notes
 * are shortened to 40 characters.
 */
#include "checker/compare.h"

namespace {

constexpr size_t shown_token_length = 40;

// Only these six bytes separate tokens; any other byte, a zero byte included, is part of a token.
bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next token at or after position, or an empty view at the end.
std::string_view next_token(std::string_view text, size_t& position) {
    while (position < text.size() && is_separator(text[position])) ++position;
    // When only separators were left, start equals the text's size and the view returned is empty.
    // position is left just past the token, ready for the next call.
    size_t start = position;
    while (position < text.size() && !is_separator(text[position])) ++position;
    return text.substr(start, position - start);
}

// A 45-character token is shown as its first 40 characters followed by "...", 43 characters in
// all.
std::string shown(std::string_view token) {
    if (token.size() <= shown_token_length) return std::string(token);
    return std::string(token.substr(0, shown_token_length)) + "...";
}

}  // namespace

comparison compare_tokens(std::string_view output, std::string_view expected) {
    size_t output_position = 0, expected_position = 0;
    // number is the 1-based position of the token pair; the loop only ends through a return.
    for (size_t number = 1;; ++number) {
        std::string_view wanted = next_token(expected, expected_position);
        std::string_view found = next_token(output, output_position);
        // Two texts holding only separators, or nothing at all, are accepted.
        if (wanted.empty() && found.empty()) return {comparison_verdict::accepted, {}};
        // With expected "1 2 3" and output "1 2", round 3 finds no output token, and the note says
        // the output ends before token 3, expected '3'.
        if (found.empty())
            return {comparison_verdict::presentation_error,
                    "The output ends before token " + std::to_string(number) + ", expected '" + shown(wanted) + "'."};
        // With expected "1 2" and output "1 2 3", round 3 finds an extra token, and the note says
        // the output goes on after the expected 2 tokens with '3'.
        if (wanted.empty())
            return {comparison_verdict::presentation_error, "The output goes on after the expected " +
                                                                std::to_string(number - 1) + " tokens with '" +
                                                                shown(found) + "'."};
        // A differing token is checked after the length cases, so a mismatch is only reported
        // while both texts still have tokens.
        if (wanted != found)
            return {comparison_verdict::wrong_answer, "Token " + std::to_string(number) + " differs: expected '" +
                                                          shown(wanted) + "', found '" + shown(found) + "'."};
    }
}
