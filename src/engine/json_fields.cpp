/*
 * Each function lets the object writer put down the key first and then appends the value directly
 * to the writer's output string.
 */
#include "engine/json_fields.h"

#include <charconv>
#include <string>

#include "platform/text.h"

namespace kestrava {
namespace {

template <typename Unsigned>
void append_decimal(std::string& out, Unsigned value) {
    // The largest 64-bit value has 20 digits, so 24 characters suffice and the conversion needs no
    // error check.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

bool json_field_u32(JsonObjectWriter& w, std::string_view key, std::uint32_t value) {
    w.begin_member(key);
    append_decimal(w.out(), value);
    return true;
}

bool json_field_u64(JsonObjectWriter& w, std::string_view key, std::uint64_t value) {
    w.begin_member(key);
    append_decimal(w.out(), value);
    return true;
}

bool json_field_mic_mode(JsonObjectWriter& w, std::string_view key, MicMode value) {
    w.begin_member(key);
    append_json_string(w.out(), mic_mode_name(value));
    return true;
}

}  // namespace kestrava
