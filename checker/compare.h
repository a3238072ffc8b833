#pragma once
// Compares a solution's output with the expected output token by token:
// tokens are runs of characters other than blanks, tabs and line ends, so
// spacing and line breaks never matter.
#include <string>
#include <string_view>

enum class comparison_verdict {
    accepted,            // the same tokens
    wrong_answer,        // a token differs
    presentation_error,  // every compared token matches, but tokens are missing or extra
};

struct comparison {
    comparison_verdict verdict;
    std::string note;  // one line saying where the output goes wrong; empty when accepted
};

comparison compare_tokens(std::string_view output, std::string_view expected);
