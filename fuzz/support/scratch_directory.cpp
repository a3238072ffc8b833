/*
 * Makes a private working directory for the file-reading targets and registers its removal at
 * exit, and it writes and reads whole files there. enter_scratch_directory must run first.
 * put_file and file_text take relative paths, so they act on the scratch directory only after its
 * chdir.
 */
#include "fuzz/support/scratch_directory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz/support/checks.h"
#include "platform/core/files.h"

namespace fuzz {

namespace {

// Holds the made path so that the exit handler can find it.
std::string scratch;

void remove_scratch() {
    std::error_code ignored;
    // Moves out of the directory before removing it. Errors are ignored, since nothing can act on
    // them at exit.
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(scratch, ignored);
}

std::string scratch_parent() {
    // /dev/shm is used only when it is a directory the process may write to. Otherwise TMPDIR is
    // used when set and non-empty, and /tmp in the last case.
    if (platform::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

void enter_scratch_directory() {
    std::string pattern = scratch_parent() + "/contest-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern holds the made name afterwards.
    expect(mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
    scratch = pattern;
    expect(chdir(scratch.c_str()) == 0, "the scratch directory can be entered");
    std::atexit(remove_scratch);
}

void put_file(const char* path, const uint8_t* data, size_t size) {
    std::remove(".messages");
    FILE* file = std::fopen(path, "wb");
    expect(file != nullptr, "a scratch file can be written");
    // With size 0, fwrite is not called and the file is left empty.
    expect(size == 0 || std::fwrite(data, 1, size, file) == size, "a scratch file takes every byte");
    expect(std::fclose(file) == 0, "a scratch file can be closed");
}

std::string file_text(const char* path) {
    std::string bytes;
    expect(platform::read_whole_file(path, bytes), "a file just written can be read");
    return bytes;
}

}  // namespace fuzz
