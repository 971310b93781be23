// Display texts the window derives from stored values: sizes, durations, key names
// and section captions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava {

// Below 1,000,000,000 bytes (and for a value that is not a number) whole megabytes
// ("300 МБ"), else gigabytes with one decimal and a decimal comma ("1,5 ГБ").
std::string format_size(double bytes);

// Hours, minutes and seconds in words, the zero parts left out: "1 ч 1 мин 5 сек";
// 0 gives the empty text.
std::string format_duration_words(std::uint32_t seconds);

// The name of a key stored as a Windows virtual-key code ("F9", "A", "Пробел"); a
// code without a name is shown as "0x" and at least two upper-case hex digits.
std::string key_name(std::uint32_t code);

// A stored caption as a section caption shows it: lower-cased, then its first
// character upper-cased ("БИБЛИОТЕКА" gives "Библиотека"). Text that is not valid
// UTF-8 is returned unchanged.
std::string caption_case(std::string_view caption);

}  // namespace kestrava
