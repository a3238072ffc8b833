// ".groups" as the server reads it at start-up: read, written and read again
// it gives the same groups, and written again the same bytes.
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/contest_files.h"
#include "fuzz/support/scratch_directory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::put_file(".groups", data, size);
    fuzz::expect(reload_groups(), "a groups list that exists is read");
    std::vector<fuzz::group_row> read = fuzz::group_rows();
    fuzz::expect(save_groups(), "the groups list is written");
    std::string written = fuzz::file_text(".groups");
    free_model();
    fuzz::expect(reload_groups(), "the written groups list is read");
    fuzz::expect(fuzz::group_rows() == read, "the written groups list reads to the same groups");
    fuzz::expect(save_groups() && fuzz::file_text(".groups") == written, "the groups list is written the same again");
    free_model();
    return 0;
}
