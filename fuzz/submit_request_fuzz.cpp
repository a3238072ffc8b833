// msg_submit as the server reads it: the extension becomes part of a file
// name, so it must hold letters and digits only.
#include "fuzz/support/checks.h"
#include "wire/requests.h"

namespace {

bool letters_and_digits(const std::string& text) {
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        wire::submit_request request;
        if (!wire::parse_submit_request(bytes, length, request)) return std::nullopt;
        fuzz::expect(letters_and_digits(request.extension), "a submitted extension holds letters and digits only");
        fuzz::expect(request.source.data() >= bytes && request.source.data() + request.source.size() <= bytes + length,
                     "a submitted source lies inside its payload");
        return wire::build_submit_request(request.problem_index, request.extension, request.source);
    });
    return 0;
}
