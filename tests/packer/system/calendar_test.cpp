#include "packer/system/calendar.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>

namespace {

namespace calendar = packer::system::calendar;

// The fields that a ZIP entry's time is made of; with SOURCE_DATE_EPOCH they decide the bytes.
TEST(Calendar, UtcFieldsOfKnownMoments) {
    struct Case {
        std::time_t moment;
        std::array<int, 6> fields;  // year, month, day, hour, minute, second
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {315532800, {1980, 1, 1, 0, 0, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0}},
        {1700000000, {2023, 11, 14, 22, 13, 20}},
        {4354819199, {2107, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        const std::tm tm = calendar::utc(c.moment);
        const std::array<int, 6> fields = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                           tm.tm_hour,        tm.tm_min,     tm.tm_sec};
        EXPECT_EQ(fields, c.fields) << c.moment;
    }
}

TEST(Calendar, LocalTimeIsAValidCalendarDate) {
    const std::tm tm = calendar::local(1700000000);
    EXPECT_EQ(tm.tm_year + 1900, 2023);
    EXPECT_EQ(tm.tm_mon + 1, 11);
    EXPECT_GE(tm.tm_mday, 14);
    EXPECT_LE(tm.tm_mday, 15);
}

}  // namespace
