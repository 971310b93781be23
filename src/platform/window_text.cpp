/*
 * Turns raw title bytes into one tidy line of UTF-8. normalise_title() first repairs its input
 * with lossy_utf8() and then walks it once, code point by code point; decode() checks nothing, so
 * it must be given only such repaired text.
 */
#include "platform/window_text.h"

#include <cstdint>

#include "platform/text.h"

namespace kestrava {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point at `i` of valid UTF-8, and its length.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    // Through uint8_t, because a signed char would turn bytes from 0x80 up into negative values.
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
    const std::uint8_t c = b(0);
    if (c < 0x80) return {c, 1};
    // The bytes C3 A9 give 0x03 << 6 | 0x29 = 0xE9.
    if (c < 0xE0) return {(char32_t{c} & 0x1F) << 6 | (b(1) & 0x3F), 2};
    if (c < 0xF0) return {(char32_t{c} & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3};
    return {(char32_t{c} & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F),
            4};
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // 0xE9 becomes C3 A9, so the result can be up to twice as long as the input.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string normalise_title(std::string_view utf8) {
    const std::string text = lossy_utf8(utf8);
    std::string out;
    bool pending_blank = false;
    std::size_t chars = 0;
    // `chars` counts code points read, not written: dropped blanks use up the limit too.
    for (std::size_t i = 0; i < text.size() && chars < kTitleMaxChars; ++chars) {
        const auto [c, len] = decode(text, i);
        if (is_white_space(c)) {
            // The blank is written only when another word follows, which drops white space at both
            // ends.
            pending_blank = !out.empty();
        } else {
            if (pending_blank) out += ' ';
            pending_blank = false;
            out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

}  // namespace kestrava
