// The results file as the server reads it at start-up and after each change
// of the results file: the attempts read, written and read again, are the same
// attempts and are written the same again. A malformed record stops the
// reading and the file is copied into "backup/results/".
#include <filesystem>

#include "engine/base/memory.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/results_file.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/scratch_directory.h"

namespace {

int32_t attempts_count() {
    int32_t count = 0;
    for (const attempt* a = attempts; a; a = a->next) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    contest_options.results_file = copy_text(".results", "fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::filesystem::remove_all("backup");
    std::filesystem::create_directories("backup/results");
    fuzz::put_file(".results", data, size);
    fuzz::expect(load_results(), "a results file that exists is read");
    int32_t count = attempts_count();
    fuzz::expect(save_results(), "the results are written");
    std::string written = fuzz::file_text(".results");
    free_attempts();
    fuzz::expect(load_results(), "the written results are read");
    fuzz::expect(attempts_count() == count, "the written results hold every attempt read");
    fuzz::expect(save_results() && fuzz::file_text(".results") == written, "the results are written the same again");
    free_attempts();
    return 0;
}
