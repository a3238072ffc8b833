// msg_relogin as the server reads it.
#include "fuzz/support/checks.h"
#include "wire/requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        wire::relogin_request request;
        // A refused request ends the round-trip check at once.
        if (!wire::parse_relogin_request(bytes, length, request)) return std::nullopt;
        // The request is rebuilt from its login name alone, so any other byte the parser read
        // would make the rebuilt payload differ from the input prefix.
        return wire::build_relogin_request(request.login_name);
    });
    return 0;
}
