#pragma once
// The extension that a submission carries: the characters after the last '.'
// of the source file's own name.
#include <string>

// False when the file's name has no '.', or when what follows it is empty or
// holds anything but ASCII letters and digits: the server refuses such an
// extension, so it is not sent.
bool source_extension(const char* path, std::string& extension);
