// The client's reading of msg_text (the report it shows) and of
// msg_description_error (the box it shows).
#include <cstring>

#include "fuzz/support/checks.h"
#include "wire/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool text_read = false;
    fuzz::check_round_trip(data, size,
                           [&text_read](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
                               std::string text;
                               if (!wire::parse_text_message(bytes, length, text)) return std::nullopt;
                               // The client shows the text in place, from the fifth byte to its zero.
                               fuzz::expect(std::strlen(reinterpret_cast<const char*>(bytes) + 4) == text.size(),
                                            "a text's zero lies inside its payload");
                               text_read = true;
                               return wire::build_text_message(text);
                           });
    bool error_read = false;
    fuzz::check_round_trip(data, size,
                           [&error_read](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
                               std::string text;
                               if (!wire::parse_description_error(bytes, length, text)) return std::nullopt;
                               error_read = true;
                               return wire::build_description_error(text);
                           });
    fuzz::expect(!(text_read && error_read), "a payload is one message only");
    return 0;
}
