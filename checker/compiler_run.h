#pragma once
// What every run of a compiler shares, a compilation's and the making of a
// precompiled header's (header_cache.h): its bounds, its folder and its
// environment.
#include "checker/program_run.h"

#include <string>

// A run of the compiler with box as its working folder, in the sandbox when
// sandboxed: there a private folder in memory, into which the file the
// caller names in shown_file is shown; the caller adds the command line, the
// streams and the file to keep.
run_request compiler_request(const std::string& box, bool sandboxed);
