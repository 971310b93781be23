// Window titles as the program shows them: X properties are bytes in UTF-8 (or
// Latin-1 for the STRING type); they become one line of at most 255 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrava {

inline constexpr std::size_t kTitleMaxChars = 255;

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// The first 255 characters of `utf8` (invalid bytes become U+FFFD), split at white
// space into words joined with single blanks, no white space at either end.
std::string normalise_title(std::string_view utf8);

}  // namespace kestrava
