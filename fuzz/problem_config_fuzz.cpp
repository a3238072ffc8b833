// A problem's configuration file as the server reads it for its title and
// number of tests: what was read, written as a configuration, reads the same.
#include <sys/stat.h>

#include <string>

#include "engine/base/memory.h"
#include "engine/contest/problem_config.h"
#include "fuzz/support/checks.h"
#include "fuzz/support/scratch_directory.h"

namespace {

struct configuration {
    std::string title;
    bool has_title;
    int32_t ntests;
    bool operator==(const configuration&) const = default;
};

configuration read_configuration() {
    char* title = nullptr;
    int32_t ntests = 0;
    get_problem_title("p", &title, &ntests);
    configuration read{title ? title : "", title != nullptr, ntests};
    release(title);
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_directory();
    mkdir("p", 0777);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::put_file("p/.config", data, size);
    configuration read = read_configuration();
    if (!read.has_title) return 0;
    std::string text = "title=" + read.title + "\n";
    if (read.ntests != -1) text += "ntests=" + std::to_string(read.ntests) + "\n";
    fuzz::put_file("p/.config", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    fuzz::expect(read_configuration() == read, "a configuration written from what was read reads the same");
    return 0;
}
