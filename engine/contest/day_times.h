#pragma once
// Times of day as the contest counts them. Times are day numbers whose
// fraction is the time of day; the files keep them with six decimals (a step
// of 0.0864 s), and a minute of the clock formed as hour / 24 + minute / 1440
// may lie a hair below that minute. Each time is therefore taken to its
// nearest whole second first, so that a time written and read back, the
// clock's minute and the contest's start and end all mean the same second.
#include <cstdint>

// The nearest whole second of a day number's time of day, 0..86400.
int32_t second_of_day(double day_number);
