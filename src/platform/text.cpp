/*
 * Walks text one UTF-8 character at a time. A single validator gives the length of the character
 * at a position, or 0, and the callers differ in what they do with a 0: replace the byte, keep it,
 * stop or report it. Case mapping and the white-space test come from GLib, which needs valid
 * input, so the validator always runs before it. The hexadecimal conversion alone treats its input
 * as plain bytes.
 */
#include "platform/text.h"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace kestrava {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are invalid.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    // Bounds of the second byte only; later bytes are always 80 to BF. E0 and F0 raise the lower
    // bound to shut out overlong forms, and F4 lowers the upper one to end at U+10FFFF: F4 90
    // would start U+110000.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so the two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Comes before any read past the first byte, so a character cut off by the end of the text
    // counts as invalid.
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    }
    return len;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = valid_sequence_length(bytes, i);
        if (len == 0) {
            out += kReplacement;
            // Steps over one byte only, so a broken sequence can give several marks: a trailing E2
            // 82 gives two.
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = valid_sequence_length(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lower_case(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    const std::unique_ptr<gchar, decltype(&g_free)> lower(
        g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), &g_free);
    return lower ? std::string(lower.get()) : valid;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t len = valid_sequence_length(text, i);
            if (len == 0) {
                out += kReplacement;
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        const std::size_t len = valid_sequence_length(text, begin);
        // The length test comes first because g_utf8_get_char needs a valid character; an invalid
        // byte ends the trimming.
        if (len == 0 || !g_unichar_isspace(g_utf8_get_char(text.data() + begin))) break;
        begin += len;
    }
    while (end > begin) {
        // The last character starts at the last byte that is not a continuation byte.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t len = valid_sequence_length(text, start);
        // The character must reach exactly to the end. For the bytes 20 80, start lands on the
        // space with len 1, but end - start is 2, so the stray byte and the space before it stay.
        if (len != end - start || !g_unichar_isspace(g_utf8_get_char(text.data() + start))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> split_white_space(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = valid_sequence_length(text, i);
        if (len > 0 && g_unichar_isspace(g_utf8_get_char(text.data() + i))) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has no promised content, so it is emptied before the next piece.
            piece.clear();
            i += len;
            continue;
        }
        // An invalid byte is taken alone, so the scan always moves on and can pick up a valid
        // character right after it.
        const std::size_t step = len > 0 ? len : 1;
        piece.append(text.substr(i, step));
        i += step;
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

}  // namespace kestrava
