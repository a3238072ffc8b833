#pragma once
// Puts the scripted stand-in checker (tests/fixtures/checkers/scripted/check)
// or another folder first on PATH for one test, and puts PATH back after it.
#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

inline std::string source_root() {
    const char* root = std::getenv("CONTEST_SOURCE");
    return root ? root : ".";
}

inline std::string scripted_checker_folder() {
    return source_root() + "/tests/fixtures/checkers/scripted";
}

class path_first {
public:
    // With replace, folder becomes the whole PATH.
    explicit path_first(const std::string& folder, bool replace = false) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        std::string value = replace || !old_ ? folder : folder + ":" + *old_;
        setenv("PATH", value.c_str(), 1);
    }
    ~path_first() {
        if (old_)
            setenv("PATH", old_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    path_first(const path_first&) = delete;
    path_first& operator=(const path_first&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace test_support
