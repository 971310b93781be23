// Display texts of numbers the window shows: sizes and durations.
#pragma once

#include <string>

namespace kestrava {

// Below 1,000,000,000 bytes whole megabytes ("300 МБ"), else gigabytes with one
// decimal and a decimal comma ("1,5 ГБ").
std::string format_size(double bytes);

}  // namespace kestrava
