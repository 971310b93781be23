// Strict reading of the YouTube state files: one JSON value with nothing but
// blanks around it, no byte-order mark, nesting of at most 128 levels, every
// member kept in order (so a key given twice can be told), each value with the
// place it started at for the error's "строка L, столбец C".
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrava {

struct JsonValue {
    enum class Kind : unsigned char { Object, Array, String, Boolean, Other };
    Kind kind = Kind::Other;
    std::string text;   // a String's text
    bool flag = false;  // a Boolean's value
    std::vector<std::pair<std::string, JsonValue>> members;
    std::vector<JsonValue> items;
    std::size_t offset = 0;  // about where the value was read, in bytes
};

// The parsed value, or the description of what went wrong and where.
std::expected<JsonValue, std::string> parse_strict_json(std::string_view bytes);

// ", строка L, столбец C" for a byte offset (both counted from 1, columns in bytes).
std::string json_place(std::string_view bytes, std::size_t offset);

}  // namespace kestrava
