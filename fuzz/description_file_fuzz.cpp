// The client's reading of msg_description_file: a name the server proposes and
// the document's bytes.
#include "fuzz/support/checks.h"
#include "wire/replies.h"

// The lambda yields nullopt for bytes the parser refuses; otherwise it yields the payload rebuilt
// from what was parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        wire::description_file description;
        if (!wire::parse_description_file(bytes, length, description)) return std::nullopt;
        // The parsed document must point into the input itself: every byte of it lies within the
        // payload given to the parser, none before it or past its end.
        fuzz::expect(description.document.data() >= bytes &&
                         description.document.data() + description.document.size() <= bytes + length,
                     "a description document lies inside its payload");
        // Only the proposed file name and the document go back into the builder.
        return wire::build_description_file(description.file_name, description.document);
    });
    return 0;
}
