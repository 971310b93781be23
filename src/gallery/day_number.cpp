/*
 * Converts the date text at the start of a stamp into a day count, and moments into the same count
 * by way of their local stamp. parse_day_number checks the field boundaries, then the digits, then
 * the calendar ranges, and only then does the arithmetic, which relies on a valid date.
 */
#include "gallery/day_number.h"

#include "gallery/local_stamp.h"

namespace kestrava {
namespace {

// True when byte `at` of the text starts a UTF-8 character (or lies past the end).
bool starts_character(std::string_view text, std::size_t at) {
    // UTF-8 continuation bytes have the top bits 10; any other byte begins a character.
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// A signed decimal of exactly `width` bytes: digits, the first of which may be
// a "+" or "-" sign instead.
std::optional<int> fixed_width_number(std::string_view field) {
    // Fields here have at most four digits, so the value cannot overflow. "-5" gives -5 and "+5"
    // gives 5.
    int value = 0;
    bool negative = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (i == 0 && (c == '+' || c == '-')) {
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
int days_in_month(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a valid civil date, counted in 400-year eras.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. For 1970-01-01 that gives year 1969, era 4, year of era 369, day
    // of year 306 and day of era 135080; 584388 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted to round down: year -1 falls
    // in era -1, with year of era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_day_number(std::string_view text) {
    if (text.size() < 10) return std::nullopt;
    // The edges of the three fields; 10 may be the end of the text.
    for (const std::size_t at : {4, 5, 7, 8, 10}) {
        if (!starts_character(text, at)) return std::nullopt;
    }
    const auto year = fixed_width_number(text.substr(0, 4));
    const auto month = fixed_width_number(text.substr(5, 2));
    const auto day = fixed_width_number(text.substr(8, 2));
    if (!year || !month || !day) return std::nullopt;
    // The month is tested first because days_in_month may not be called with one out of range.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
        return std::nullopt;
    }
    return days_from_civil(*year, *month, *day);
}

std::int64_t local_day_number(FileTime when) {
    const std::string stamp = local_stamp(when);
    // The view refers into `stamp`, which therefore has to be a named local.
    return parse_day_number(std::string_view(stamp).substr(0, 10)).value_or(0);
}

std::int64_t today_day_number() { return local_day_number(file_time_now()); }

}  // namespace kestrava
