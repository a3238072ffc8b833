#pragma once
// Private scratch directories for compiling and running a solution.
#include "platform/core/files.h"

#include <string>

// A new directory (mode 0700) made with mkdtemp inside parent, named
// prefix followed by random characters; empty when it cannot be made.
std::string make_scratch_dir(const std::string& parent, const std::string& prefix);

// The directory for the checker's own scratch directories: $TMPDIR, else /tmp.
std::string scratch_parent();

// Owns a scratch directory and removes it when it goes.
struct scratch_dir {
    std::string path;

    scratch_dir(const std::string& parent, const std::string& prefix) : path(make_scratch_dir(parent, prefix)) {}
    ~scratch_dir() {
        if (!path.empty()) platform::remove_tree(path);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};
