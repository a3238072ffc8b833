#pragma once
// Small whole-file helpers; every one reports failure instead of throwing.
#include <cstddef>
#include <string>

// Reads at most max_bytes from the start of the file (the whole file by
// default). False when it cannot be opened or read.
bool read_file_bytes(const std::string& path, std::string& bytes,
                     size_t max_bytes = static_cast<size_t>(-1));

// Creates or truncates the file and writes the bytes; false on any error,
// a full disk at close included.
bool write_file_bytes(const std::string& path, const std::string& bytes);

bool is_readable_file(const std::string& path);

// A path inside a directory written as the server writes it: a directory that
// already ends in '/' or '\' gets the name appended directly.
std::string path_in_directory(const std::string& directory, const std::string& name);
