// msg_description_request as the server reads it, and the problems request,
// which is its code alone.
#include "fuzz/support/checks.h"
#include "wire/requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same input is tried as two kinds of request. Each lambda returns nullopt when its parser
    // refuses the bytes, and otherwise the payload rebuilt from the parsed fields.
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        wire::description_request request;
        if (!wire::parse_description_request(bytes, length, request)) return std::nullopt;
        // Only the problem index is carried over, so the rebuilt request holds just what the
        // parser kept.
        return wire::build_description_request(request.problem_index);
    });
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        // The problems request has no fields, so parse_code_only is told which code to look for,
        // and the rebuild is that code alone.
        if (!wire::parse_code_only(bytes, length, wire::msg_problems_request)) return std::nullopt;
        return wire::build_problems_request();
    });
    return 0;
}
