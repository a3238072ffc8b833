/*
 * A fraction of 0.999999 rounds to 86400, the range's top.
 */
#include "engine/contest/day_times.h"

#include <cmath>

int32_t second_of_day(double day_number) {
    double fraction = day_number - std::floor(day_number);
    return static_cast<int32_t>(std::lround(fraction * 86400.0));
}
