// ".users" as the server reads it at start-up, with the users check that
// follows: read, written and read again it gives the same users, and written
// again the same bytes.
#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/contest_files.h"
#include "fuzz/support/scratch_directory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    fuzz::silence_boxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two groups, so that the users check may name a user's group.
    add_group("Teachers", true);
    add_group("Pupils", true);
    fuzz::put_file(".users", data, size);
    fuzz::expect(reload_users(), "a users list that exists is read");
    std::vector<fuzz::user_row> read = fuzz::user_rows();
    fuzz::expect(save_users(), "the users list is written");
    std::string written = fuzz::file_text(".users");
    free_model();
    fuzz::expect(reload_users(), "the written users list is read");
    fuzz::expect(fuzz::user_rows() == read, "the written users list reads to the same users");
    fuzz::expect(save_users() && fuzz::file_text(".users") == written, "the users list is written the same again");
    free_model();
    return 0;
}
