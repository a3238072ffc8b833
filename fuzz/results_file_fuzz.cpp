// The results file as the server reads it at start-up and after each change
// of the results file: the attempts read, written and read again, are the same
// attempts and are written the same again. Lines that are no part of a
// record are skipped and the file is copied into "backup/results/", whose
// folder is made when missing.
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
    // Records name users 0 to 2 and problems 0 and 1.
    add_group("Pupils", true);
    for (const char* name : {"a", "b", "c"}) add_user(0, name, "", true);
    for (const char* folder : {"p", "q"}) add_problem(0, folder, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::filesystem::remove_all("backup");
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
