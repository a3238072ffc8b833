#include "checker/profiles.h"

std::optional<profile_kind> profile_from_name(std::string_view name) {
    if (name == "%team") return profile_kind::team;
    if (name == "%personal") return profile_kind::personal;
    if (name == "%alltests") return profile_kind::alltests;
    if (name == "%preliminary") return profile_kind::preliminary;
    return std::nullopt;
}

profile_groups groups_of(profile_kind profile) {
    switch (profile) {
    case profile_kind::team:
    case profile_kind::personal: return {true, true, true};
    case profile_kind::alltests:
        // The full re-check counts every normal test a solution passes.
        return {true, true, false};
    case profile_kind::preliminary:
        // The normal tests are left to the later full re-check.
        return {true, false, false};
    }
    return {true, true, true};
}
