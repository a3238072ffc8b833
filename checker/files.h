#pragma once
// Small file helpers; every one reports failure instead of throwing. Files
// are read with platform::read_whole_file.
#include <cstddef>
#include <string>

// Creates or truncates the file and writes the bytes; false on any error,
// a full disk at close included.
bool write_file_bytes(const std::string& path, const std::string& bytes);

// The first max_bytes bytes of the file behind fd, from its start, read
// through the descriptor and not by name.
std::string read_from_start(int fd, size_t max_bytes);

bool is_readable_file(const std::string& path);

// A path inside a directory written as the server writes it: a directory that
// already ends in '/' or '\' gets the name appended directly.
std::string path_in_directory(const std::string& directory, const std::string& name);

// The folder of the running program's file, where check keeps what belongs
// to its installation (its launcher, its precompiled headers).
std::string running_program_folder();
