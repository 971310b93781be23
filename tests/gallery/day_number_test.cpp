#include "gallery/day_number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kestrava {
namespace {

TEST(DayNumber, DatesAndRejectedTexts) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> day;
    };
    const Case cases[] = {
        {"2025-03-12", 20159},
        {"2025-03-12_14-05-33_2", 20159},  // only the first ten bytes count
        {"1970-01-01", 0},
        {"1969-12-31", -1},
        {"2024-02-29", 19782},
        {"2000-02-29", 11016},
        {"1900-02-29", std::nullopt},  // a century that is no leap year
        {"2025-02-29", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-00-10", std::nullopt},
        {"2025-04-31", std::nullopt},
        {"2025-03-00", std::nullopt},
        {"2025x03y12", 20159},  // the separators are not looked at
        {"+025-01-01", -710396},
        {"-001-01-01", -719893},
        {"2025-+3-12", 20159},
        {"2025--3-12", std::nullopt},  // month -3
        {"2025-03-1", std::nullopt},   // too short
        {"2025-03-1a", std::nullopt},
        {"20 5-03-12", std::nullopt},
        {"2025\xd0\x9f"
         "3-12",
         std::nullopt},  // byte 5 inside a character
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_day_number(c.text), c.day) << c.text;
    }
}

// The local date depends on the time zone: noon UTC is the same day in UTC and
// the next day far enough east.
TEST(DayNumber, LocalDateOfAMoment) {
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    const timespec noon{.tv_sec = 20159LL * 86400 + 12 * 3600, .tv_nsec = 0};
    const FileTime moment = file_time_from_timespec(noon);

    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(local_day_number(moment), 20159);
    ::setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    ::tzset();
    EXPECT_EQ(local_day_number(moment), 20160);
    EXPECT_EQ(today_day_number(), local_day_number(file_time_now()));

    if (saved) {
        ::setenv("TZ", saved->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace kestrava
