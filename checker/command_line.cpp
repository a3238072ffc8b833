/*
 * Parses check's command line as pairs of an option word and its value, writing each value into
 * the check_arguments field that a table of member pointers gives for that word. Each option must
 * come exactly once with a non-empty value. The profile is checked against profile_from_name last,
 * after every option has been found.
 */
#include "checker/command_line.h"

#include "checker/profiles.h"

#include <iterator>
#include <string_view>

namespace {

// Links an option word to the check_arguments string it fills.
struct option_slot {
    std::string_view name;
    std::string check_arguments::*value;
};

constexpr option_slot option_slots[] = {
    {"--problem", &check_arguments::problem}, {"--configuration", &check_arguments::profile},
    {"--source", &check_arguments::source},   {"--user", &check_arguments::user},
    {"--report", &check_arguments::report},
};

const option_slot* find_option(std::string_view word) {
    for (const option_slot& slot : option_slots)
        if (slot.name == word) return &slot;
    return nullptr;
}

}  // namespace

bool parse_command_line(int argc, const char* const* argv, check_arguments& arguments, std::string& error) {
    bool seen[std::size(option_slots)] = {};
    // Steps two words at a time. For "check --user u1 ...", i is 1 for "--user", its value is
    // argv[2], and the next option is read at i = 3.
    for (int i = 1; i < argc; i += 2) {
        const option_slot* slot = find_option(argv[i]);
        if (!slot) {
            // A value holding a blank reaches us as two words and lands here.
            error = std::string("unexpected argument '") + argv[i] + "'";
            return false;
        }
        // Pointer difference gives the slot's place in the table, for example 2 for --source.
        size_t index = static_cast<size_t>(slot - option_slots);
        if (seen[index]) {
            error = std::string("option ") + argv[i] + " given twice";
            return false;
        }
        // This catches a last option with no word after it, and a value given as an empty word.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = std::string("option ") + argv[i] + " needs a value";
            return false;
        }
        seen[index] = true;
        // Writes through the member pointer into the field the slot names.
        arguments.*(slot->value) = argv[i + 1];
    }
    // Runs after all the words are read, so the first absent option in table order is the one
    // reported.
    for (size_t i = 0; i < std::size(option_slots); ++i) {
        if (!seen[i]) {
            error = "option " + std::string(option_slots[i].name) + " is missing";
            return false;
        }
    }
    if (!profile_from_name(arguments.profile)) {
        error = "unknown verification profile '" + arguments.profile + "'";
        return false;
    }
    return true;
}
