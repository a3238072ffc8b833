#pragma once
// The contest files hold numbers with a decimal point, whatever locale the
// process runs under: a window toolkit may set a comma-decimal locale from the
// environment. While one of these guards lives, the calling thread formats and
// scans with the "C" conventions; other threads are not affected.
#include <locale.h>

class c_numeric_locale {
public:
    c_numeric_locale();
    ~c_numeric_locale();
    c_numeric_locale(const c_numeric_locale&) = delete;
    c_numeric_locale& operator=(const c_numeric_locale&) = delete;

private:
    locale_t previous_;
};
