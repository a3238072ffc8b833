/*
 * Reads the real-time clock once per call and splits it into local calendar fields plus
 * milliseconds. From those it derives the time of day as a fraction, and day numbers counted from
 * 1899-12-30. now_day_number takes both the date and the fraction from a single reading, so the
 * two come from the same moment.
 */
#include "platform/core/clock.h"

#include <chrono>
#include <ctime>

namespace platform {
namespace {

struct local_now {
    std::tm parts;
    long milliseconds;
};

local_now read_local_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    local_now result{};
    localtime_r(&now.tv_sec, &result.parts);
    // Nanoseconds are truncated to milliseconds, e.g. 999999999 ns gives 999.
    result.milliseconds = now.tv_nsec / 1000000;
    return result;
}

double fraction_of_day(const local_now& now) {
    // A leap second (tm_sec 60) must not reach a whole day.
    int seconds = now.parts.tm_sec > 59 ? 59 : now.parts.tm_sec;
    double ms = ((now.parts.tm_hour * 60.0 + now.parts.tm_min) * 60.0 + seconds) * 1000.0 + now.milliseconds;
    double fraction = ms / 86400000.0;
    // 23:59:59.999 gives 86399999 / 86400000 = 0.99999998843, which is below 1. The clamp only
    // guards the bound.
    return fraction < 1.0 ? fraction : 0.99999999;
}

calendar_date date_of(const local_now& now) {
    return {now.parts.tm_year + 1900, now.parts.tm_mon + 1, now.parts.tm_mday};
}

}  // namespace

double time_of_day() {
    return fraction_of_day(read_local_now());
}

calendar_date today() {
    return date_of(read_local_now());
}

double now_day_number() {
    local_now now = read_local_now();
    return day_number(date_of(now)) + fraction_of_day(now);
}

int day_number(const calendar_date& date) {
    using namespace std::chrono;
    // Day 0 is 1899-12-30, so 1900-01-01 gives 2 and 1970-01-01 gives 25569.
    constexpr sys_days epoch = year{1899} / December / 30;
    sys_days day = year{date.year} / month{static_cast<unsigned>(date.month)} / static_cast<unsigned>(date.day);
    return static_cast<int>((day - epoch).count());
}

}  // namespace platform
