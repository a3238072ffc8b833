// msg_login as the server reads it from a client that has not logged in.
#include "fuzz/support/checks.h"
#include "wire/requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        wire::login_request request;
        if (!wire::parse_login_request(bytes, length, request)) return std::nullopt;
        uint32_t version = 0;
        // The version word must also read on its own from the raw bytes and agree with the version
        // that the full parse took.
        fuzz::expect(wire::login_request_version(bytes, length, version) && version == request.version,
                     "a parsed login request's version word reads alone too");
        // All four parsed fields go back into the builder, so the rebuilt payload holds exactly
        // what the parser kept.
        return wire::build_login_request(request.login_name, request.password, request.host_name, request.version);
    });
    return 0;
}
