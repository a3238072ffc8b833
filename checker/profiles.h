#pragma once
// The verification profiles that the server passes after "--configuration"
// and which test groups each of them runs.
#include <optional>
#include <string_view>

enum class profile_kind { team, personal, alltests, preliminary };

// The profile of that exact name, or none for any other text.
std::optional<profile_kind> profile_from_name(std::string_view name);

struct profile_groups {
    bool preliminary;  // the group "preliminary" (the first tests) is run
    bool normal;       // the group "normal" (the remaining tests) is run
    // The normal tests are run only once the preliminary ones have passed,
    // so that a solution failing a preliminary test never counts as passing
    // the normal ones.
    bool normal_needs_preliminary;
};

profile_groups groups_of(profile_kind profile);
