#include "engine/base/c_numeric_locale.h"

#include <clocale>

namespace {

locale_t c_locale() {
    // Made once and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c ? c : LC_GLOBAL_LOCALE;
}

}  // namespace

c_numeric_locale::c_numeric_locale() : previous_(uselocale(c_locale())) {}

c_numeric_locale::~c_numeric_locale() {
    uselocale(previous_);
}
