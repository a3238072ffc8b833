/*
 * Makes private scratch directories with mkdtemp and picks the directory they are made in from
 * TMPDIR.
 */
#include "checker/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::string make_scratch_dir(const std::string& parent, const std::string& prefix) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern becomes the new path.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

std::string scratch_parent() {
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored.
    if (tmpdir && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}
