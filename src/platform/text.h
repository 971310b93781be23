// UTF-8 text helpers: file names, /proc entries and X properties are bytes; they
// become display text or JSON through these, with invalid bytes as U+FFFD.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are valid UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// Full Unicode lower case (GLib's mapping, so "Ä" and "Я" change too); invalid
// UTF-8 becomes U+FFFD first.
std::string lower_case(std::string_view text);

// The text without Unicode white space (spaces, tabs, line breaks, no-break and
// ideographic spaces, …) at either end; invalid UTF-8 stays as it is.
std::string trim_white_space(std::string_view text);

// The pieces between runs of Unicode white space, none of them empty; invalid
// UTF-8 stays inside the pieces as it is.
std::vector<std::string> split_white_space(std::string_view text);

// A path's bytes as display text.
std::string path_text(const std::filesystem::path& path);

// Appends `text` as a JSON string: quotes, \" and \\, \b \t \n \f \r, other
// control characters as \u00xx, everything else (non-ASCII and "/") as UTF-8
// bytes; invalid UTF-8 is written as U+FFFD so the output always parses.
void append_json_string(std::string& out, std::string_view text);

// Two lower-case hexadecimal digits per byte, in order.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace kestrava
