// Release version numbers: "1.0.10" is a list of numbers compared from the left, so it is
// newer than "1.0.2"; a longer list is newer than its own prefix.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrava {

// Splits at every '.'; each piece is an unsigned 64-bit decimal number with an optional
// leading '+', and counts as 0 when it is anything else (empty, letters, too large).
std::vector<std::uint64_t> version_numbers(std::string_view version);

// `candidate` is a newer version than `current`.
bool version_newer(std::string_view candidate, std::string_view current);

}  // namespace kestrava
