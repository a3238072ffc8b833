// The client's reading of msg_ranking: the grid takes columns x rows cells.
#include "fuzz/support/checks.h"
#include "wire/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_round_trip(data, size, [](const uint8_t* bytes, size_t length) -> std::optional<std::vector<uint8_t>> {
        wire::ranking_table table;
        if (!wire::parse_ranking(bytes, length, table)) {
            // A refused table must hold no cells, whatever the parser read before it stopped.
            fuzz::expect(table.cells.empty(), "a refused ranking leaves no cells");
            return std::nullopt;
        }
        // Both counts are checked to be non-negative before the product is formed. The product is
        // taken in 64 bits, so two counts of 70000 give 4900000000 when compared with the cell
        // count.
        fuzz::expect(table.columns >= 0 && table.rows >= 0 &&
                         static_cast<uint64_t>(table.columns) * static_cast<uint64_t>(table.rows) == table.cells.size(),
                     "a ranking holds columns x rows cells");
        return wire::build_ranking(table);
    });
    return 0;
}
