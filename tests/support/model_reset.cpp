/*
 * Empties the contest model and then the kept-sources registry between engine tests.
 */
#include "tests/support/model_reset.h"

#include "engine/contest/kept_sources.h"
#include "engine/contest/model.h"

namespace test_support {

void reset_model() {
    free_model();
    free_source_files();
}

}  // namespace test_support
