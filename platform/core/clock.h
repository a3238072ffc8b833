#pragma once
// Local time as the contest files keep it: day numbers counted from
// 1899-12-30 (day 0) with the time of day as the fraction, so that a time of
// day alone is a number 0 <= x < 1.

namespace platform {

struct calendar_date {
    int year;
    int month;  // 1..12
    int day;    // 1..31
};

// Local time of day as a fraction of a day, 0 <= x < 1.
double time_of_day();
// Today's local date.
calendar_date today();
// Now as a local day number with the time of day as its fraction.
double now_day_number();
// The day number of a date (midnight, no fraction).
int day_number(const calendar_date& date);

}  // namespace platform
