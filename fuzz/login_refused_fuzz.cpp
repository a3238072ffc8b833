// The client's reading of the login reply and of the messages that are their
// code alone.
#include "fuzz/support/checks.h"
#include "wire/replies.h"

namespace {

using payload = std::optional<std::vector<uint8_t>>;

// Shared by every code-only message. A payload that parse_code_only accepts for the given code
// becomes the fresh payload that build makes, and a refused one yields nullopt.
payload rebuilt_code_only(const uint8_t* bytes, size_t length, uint32_t code, std::vector<uint8_t> (*build)()) {
    if (!wire::parse_code_only(bytes, length, code)) return std::nullopt;
    return build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> payload {
        int32_t reason = 0;
        // A refusal carries its reason, and it is rebuilt as a login reply with acceptance false
        // and the reason that was read.
        if (!wire::parse_login_refused(bytes, length, reason)) return std::nullopt;
        return wire::build_login_reply(false, reason);
    });
    // The client reads the code of an acceptance only.
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> payload {
        if (!wire::parse_login_accepted(bytes, length)) return std::nullopt;
        return wire::build_code_only(wire::msg_login_accepted);
    });
    // Each pair ties a message code to the builder of that message, so one loop checks all seven
    // messages the same way.
    const std::pair<uint32_t, std::vector<uint8_t> (*)()> code_only[] = {
        {wire::msg_password_changed, wire::build_password_changed},
        {wire::msg_password_wrong, wire::build_password_wrong},
        {wire::msg_hide_ranking, wire::build_hide_ranking},
        {wire::msg_contest_over, wire::build_contest_over},
        {wire::msg_server_closed, wire::build_server_closed},
        {wire::msg_server_opened, wire::build_server_opened},
        {wire::msg_connection_closing, wire::build_connection_closing},
    };
    // The pair's parts are taken in by init-captures, so each lambda holds its own code and build
    // for its round trip.
    for (const auto& [code, build] : code_only)
        fuzz::check_round_trip(data, size, [code = code, build = build](const uint8_t* bytes, size_t length) {
            return rebuilt_code_only(bytes, length, code, build);
        });
    return 0;
}
