#pragma once
// The contest files hold numbers with a decimal point, whatever locale the
// process runs under: a window toolkit may set a comma-decimal locale from the
// environment. While one of these guards lives, the calling thread formats and
// scans with the "C" conventions; other threads are not affected.
#include <clocale>
#include <locale.h>

class c_numeric_locale {
public:
    c_numeric_locale() : previous_(uselocale(c_locale())) {}
    ~c_numeric_locale() { uselocale(previous_); }
    c_numeric_locale(const c_numeric_locale&) = delete;
    c_numeric_locale& operator=(const c_numeric_locale&) = delete;

private:
    static locale_t c_locale() {
        // Made once and kept for the life of the process.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return c ? c : LC_GLOBAL_LOCALE;
    }
    locale_t previous_;
};
