// The title rule of uploads and renames: angle brackets dropped, at most 100
// characters, white space trimmed, "Повтор" when nothing is left.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrava {

// The first `limit` characters (Unicode scalar values) of the text that are neither
// "<" nor ">"; invalid UTF-8 becomes U+FFFD first.
std::string strip_angle_brackets(std::string_view text, std::size_t limit);

// strip_angle_brackets(text, 100), then trimmed; an empty result is "Повтор".
std::string upload_title(std::string_view text);

}  // namespace kestrava
