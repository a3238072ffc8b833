#pragma once
// The command line: "--problem DIR --configuration PROFILE --source FILE
// --user NAME --report FILE", each option exactly once.
#include <string>

struct check_arguments {
    std::string problem;
    std::string profile;
    std::string source;
    std::string user;
    std::string report;
};

// False with a message for a missing, repeated or unknown option, a missing
// value, an extra word or an unknown profile.
bool parse_command_line(int argc, const char* const* argv, check_arguments& arguments, std::string& error);
