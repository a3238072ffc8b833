#pragma once
// Kept solution sources: "files/%s-%d.%s" (login name, problem index,
// extension) in the working directory, and the in-memory registry of them.
// After start-up, callers hold data_lock around register_source_file.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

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
// True when the kept source of the user and problem with this extension is
// in "files/", whatever the letter case of the extension there.
bool stored_source_exists(const char* user_name, int32_t problem_index, const char* extension);

// An entry name of "files/" read as the server names a kept source,
// "USER-PROBLEM.EXT", from the right: the problem number is the digits
// between the last such '-' and the '.' after them, so a login name may hold
// '-' and the extension runs to the end of the name or to a blank. False
// when the name has no such part.
struct kept_source_name {
    std::string user;
    int32_t problem_index = 0;
    std::string extension;
};
bool parse_kept_source_name(const std::string& name, kept_source_name& parsed);
// Only a name the server itself writes, which reads back into the same name:
// the kept source of problem 3 is never "ann-03.cpp" nor "ann-3.c x".
bool parse_server_kept_name(const std::string& name, kept_source_name& parsed);
// "USER-PROBLEM.EXT", the name of a kept source in "files/".
std::string kept_source_file_name(const std::string& user_name, int32_t problem_index, const std::string& extension);
// A source under test that an interrupted check left behind:
// "USER-PROBLEM-temp.EXT".
bool is_leftover_source_name(const std::string& name);

// The kept sources in "files/", read once for many lookups: by login name,
// problem index and the extension's one spelling (platform/core/
// source_extension.h), the path of the file. Where one extension is there in
// two spellings, the file written last counts, as if the later keep had
// overwritten the earlier one.
using kept_source_index = std::map<std::tuple<std::string, int32_t, std::string>, std::string>;
kept_source_index index_kept_sources();
// The path of that kept source ("files/..." as it is spelled on disk), or
// empty when there is none.
std::string find_kept_source(const kept_source_index& index, const char* user_name, int32_t problem_index,
                             const char* extension);
// No submission is ever taken for a copy: *borrowed becomes false (and
// *author null) and the result is true.
bool is_borrowed(const char* source_path, const char* user_name, bool* borrowed, char** author);
