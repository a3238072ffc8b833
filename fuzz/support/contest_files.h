#pragma once
// The contest model as the list readers leave it, for targets that read a
// list, write it and read it again.
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct group_row {
    std::string name;
    bool existing;
    bool operator==(const group_row&) const = default;
};
struct user_row {
    int32_t group_id;
    std::string name;
    std::string password;
    bool existing;
    bool operator==(const user_row&) const = default;
};
struct problem_row {
    int32_t group_id;
    std::string directory;
    std::string title;  // empty when the configuration could not be read
    int32_t ntests;
    bool existing;
};
// The same records. A problem's directory is stored relative to the working
// directory when it lies under it, but its configuration is read where the
// list said (an absolute path, or one with '\' after the working directory,
// which is another folder on Linux): titles and tests are compared only where
// both readings found a configuration.
bool same_problems(const std::vector<problem_row>& a, const std::vector<problem_row>& b);

std::vector<group_row> group_rows();
std::vector<user_row> user_rows();
std::vector<problem_row> problem_rows();

// Message boxes (the users check shows some) are counted, not shown.
void silence_boxes();

}  // namespace fuzz
