// Day numbers: days from 1970-01-01 in the proleptic Gregorian calendar, read
// from the date at the start of a file-name stamp, and the one "today" that the
// scan, the grid and the cleanup share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_time.h"

namespace kestrava {

// The day number of "YYYY-MM-DD" at the start of `text` (2025-03-12 gives
// 20159, 1970-01-01 gives 0, earlier dates are negative). Each field is a signed
// decimal of its fixed width ("+"/"-" may take the first digit's place); the
// separators are not looked at. None for a text shorter than ten bytes, for a
// field that splits a UTF-8 character, for a non-digit, a month outside 1..12 or
// a day outside the month.
std::optional<std::int64_t> parse_day_number(std::string_view text);

// The local date of a moment, written in the file-name stamp template and read
// back with parse_day_number; 0 when that gives none.
std::int64_t local_day_number(FileTime when);

// The local date of the real-time clock now, as local_day_number.
std::int64_t today_day_number();

}  // namespace kestrava
