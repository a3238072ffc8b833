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
    std::string title;  // "(none)" when the configuration gave none
    int32_t ntests;
    bool existing;
    bool operator==(const problem_row&) const = default;
};

std::vector<group_row> group_rows();
std::vector<user_row> user_rows();
std::vector<problem_row> problem_rows();

// Message boxes (the users check shows some) are counted, not shown.
void silence_boxes();

}  // namespace fuzz
