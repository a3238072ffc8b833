// The client's reading of msg_problems_list.
#include "fuzz/support/checks.h"
#include "wire/replies.h"

// Each input is parsed as a problems list; check_round_trip then rebuilds it and compares the
// result with the input's first bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        std::vector<wire::problem_entry> problems;
        if (!wire::parse_problems_list(bytes, length, problems)) {
            // A failed parse must leave the output vector empty, so no partial entries survive a
            // refusal.
            fuzz::expect(problems.empty(), "a refused problems list leaves no records");
            return std::nullopt;
        }
        return wire::build_problems_list(problems);
    });
    return 0;
}
