#pragma once
// Kept solution sources: "files/%s-%d.%s" (login name, problem index,
// extension) in the working directory, and the in-memory registry of them.
// After start-up, callers hold data_lock around register_source_file.
#include <cstdint>

struct source_file {
    char* user_name;  // heap copies owned by the node
    int32_t problem_index;
    char* extension;    // without the dot
    source_file* next;  // the node registered before this one
};

// Newest first; one node per keep, so one file may have several nodes.
extern source_file* source_files;

void register_source_file(const char* user_name, int32_t problem_index, const char* extension);
// Releases every node with its texts; the registry is then empty.
void free_source_files();
// Rebuilds the registry from "files/" at start-up; false when the folder
// cannot be read or holds an entry the server did not write. The folder of
// the sources of removed problems (kept_source_renumbering.h) is skipped.
bool scan_submitted_files_directory();
bool stored_source_exists(const char* user_name, int32_t problem_index, const char* extension);
// No submission is ever taken for a copy: *borrowed becomes false (and
// *author null) and the result is true.
bool is_borrowed(const char* source_path, const char* user_name, bool* borrowed, char** author);
