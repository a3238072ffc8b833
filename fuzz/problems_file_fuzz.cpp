// ".problems" as the server reads it at start-up, each problem's
// configuration read from its folder: read, written and read again it gives
// the same problems, and written again the same bytes. Two problem folders
// exist, as in the test fixtures: "sum" with ".config", "max" with "config".
#include <sys/stat.h>

#include <cstring>

#include "engine/contest/list_files.h"
#include "engine/contest/model.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/contest_files.h"
#include "fuzz/support/scratch_directory.h"

namespace {

void make_problem(const char* folder, const char* file, const char* text) {
    mkdir(folder, 0777);
    std::string path = std::string(folder) + "/" + file;
    fuzz::put_file(path.c_str(), reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    make_problem("sum", ".config", "title=Sum of Two\nntests=5\n");
    make_problem("max", "config", "title = Maximum \r\nntests=3\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::put_file(".problems", data, size);
    fuzz::expect(reload_problems(), "a problems list that exists is read");
    std::vector<fuzz::problem_row> read = fuzz::problem_rows();
    fuzz::expect(save_problems(), "the problems list is written");
    std::string written = fuzz::file_text(".problems");
    free_model();
    fuzz::expect(reload_problems(), "the written problems list is read");
    fuzz::expect(fuzz::same_problems(fuzz::problem_rows(), read),
                 "the written problems list reads to the same problems");
    fuzz::expect(save_problems() && fuzz::file_text(".problems") == written,
                 "the problems list is written the same again");
    free_model();
    return 0;
}
