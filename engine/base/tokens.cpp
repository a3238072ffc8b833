#include "engine/base/tokens.h"

#include <cstring>

char* next_token(char* text, const char* delimiters, char** continuation) {
    if (!text) return nullptr;
    text += std::strspn(text, delimiters);
    if (*text == 0) {
        *continuation = nullptr;
        return nullptr;
    }
    char* end = text + std::strcspn(text, delimiters);
    if (*end == 0) {
        *continuation = nullptr;
    } else {
        *end = 0;
        *continuation = end + 1;
    }
    return text;
}

char* next_token_static(char* text, const char* delimiters) {
    // One scan per thread: readers on different threads do not disturb
    // each other, though a nested read on one thread still would.
    thread_local char* continuation = nullptr;
    if (!text) text = continuation;
    return next_token(text, delimiters, &continuation);
}

void trim_blanks(char** text) {
    char* start = *text;
    while (*start == ' ' || *start == '\t') ++start;
    char* end = start + std::strlen(start);
    while (end > start && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
    *text = start;
}
