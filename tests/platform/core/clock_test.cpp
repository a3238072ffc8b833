/*
 * Checks the platform calendar clock: day_number counts days with 1899-12-30 as day 0, and today,
 * time_of_day and now_day_number agree with the C library's local time.
 */
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

TEST(Clock, DayNumbersCountFromTheEndOf1899) {
    struct {
        platform::calendar_date date;
        int number;
    } cases[] = {
        {{1899, 12, 30}, 0},   {{1899, 12, 31}, 1},    {{1900, 1, 1}, 2},    {{1900, 3, 1}, 61},
        {{2000, 1, 1}, 36526}, {{2024, 2, 29}, 45351}, {{1899, 12, 29}, -1},
    };
    // 1900-03-01 gives 61: 2 for 1900-01-01, plus 31 for January and 28 for February, since 1900
    // is not a leap year; dates before day 0 go negative.
    for (const auto& c : cases)
        EXPECT_EQ(platform::day_number(c.date), c.number) << c.date.year << "-" << c.date.month << "-" << c.date.day;
}

TEST(Clock, NowAgreesWithTheLocalCalendarAndTime) {
    // Retried when midnight passes between the readings.
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::calendar_date date = platform::today();
        double fraction = platform::time_of_day();
        double now = platform::now_day_number();
        std::time_t raw = std::time(nullptr);
        std::tm local{};
        localtime_r(&raw, &local);
        // A second today() that differs from the first means midnight passed between the readings,
        // which would mix two days in the checks below.
        if (platform::today().day != date.day) continue;
        EXPECT_EQ(date.year, local.tm_year + 1900);
        EXPECT_EQ(date.month, local.tm_mon + 1);
        EXPECT_EQ(date.day, local.tm_mday);
        EXPECT_GE(fraction, 0.0);
        EXPECT_LT(fraction, 1.0);
        double seconds = (local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec;
        EXPECT_NEAR(fraction * 86400.0, seconds, 2.0);
        EXPECT_EQ(std::floor(now), platform::day_number(date));
        EXPECT_NEAR(now - std::floor(now), fraction, 2.0 / 86400.0);
        return;
    }
    FAIL() << "the date kept changing";
}

}  // namespace
