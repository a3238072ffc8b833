#pragma once
// The precompiled <iostream> for a C++ compilation (header_cache.h): the
// stamped one, else one made now in the compiler's sandbox, unless another
// check is making it; then the compilation goes without.
#include "checker/header_cache.h"

#include <string>
#include <vector>

// compiler_and_flags: the compiler's absolute path and the flags of the
// compilation, which the header is made with. work_directory: where the
// making has its scratch folder. False when no header can be had now.
bool precompiled_iostream(const std::vector<std::string>& compiler_and_flags, const std::string& work_directory,
                          cached_header& header);
