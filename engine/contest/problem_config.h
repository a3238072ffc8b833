#pragma once
// Reading a problem directory's configuration file (".config", else "config"):
// "key=value" lines, of which "title" and "ntests" matter here.
#include <cstdint>

// title: a heap string owned by the caller, or null; ntests may be null,
// otherwise -1 when the file gives none.
void get_problem_title(const char* directory, char** title, int32_t* ntests);
