// ".options" as the server reads it at start-up: options that load, written
// and read again, load to the same values, and are written the same again.
#include "engine/contest/options_file.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/scratch_directory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::put_file(".options", data, size);
    if (!load_options()) return 0;
    fuzz::expect(save_options(), "loaded options are written");
    std::string written = fuzz::file_text(".options");
    fuzz::expect(load_options(), "written options load");
    fuzz::expect(save_options() && fuzz::file_text(".options") == written, "written options load to the same values");
    return 0;
}
