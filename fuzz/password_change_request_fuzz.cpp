// msg_change_password as the server reads it.
#include "fuzz/support/checks.h"
#include "wire/requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes the parser refuses yield nullopt. An accepted request is rebuilt from its current and
    // new passwords alone, the only two fields it keeps.
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        wire::password_change_request request;
        if (!wire::parse_password_change_request(bytes, length, request)) return std::nullopt;
        return wire::build_password_change_request(request.current_password, request.new_password);
    });
    return 0;
}
