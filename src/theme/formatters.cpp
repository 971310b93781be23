/*
 * Turns stored numbers and captions into display text. The functions are independent of each
 * other, keep no state and return new strings. Captions are handled by character through GLib,
 * because a Cyrillic letter takes more than one byte in UTF-8.
 */
#include "theme/formatters.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kestrava {

std::string format_size(double bytes) {
    // The negated test sends NaN here too, since comparing it with a number is false.
    if (!(bytes >= 1'000'000'000.0)) return fmt::format("{:.0f} МБ", bytes / 1'000'000.0);
    std::string text = fmt::format("{:.1f} ГБ", bytes / 1'000'000'000.0);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string format_duration_words(std::uint32_t seconds) {
    // Hours have no upper limit: 90,000 seconds give 25 of them. 3665 splits into 1, 1 and 5.
    const std::array<std::pair<std::uint32_t, const char*>, 3> parts{{
        {seconds / 3600, "ч"},
        {seconds / 60 % 60, "мин"},
        {seconds % 60, "сек"},
    }};
    std::string text;
    for (const auto& [count, unit] : parts) {
        if (count == 0) continue;
        if (!text.empty()) text += ' ';
        text += fmt::format("{} {}", count, unit);
    }
    return text;
}

std::string key_name(std::uint32_t code) {
    // 0x78 − 0x6F = 9, so F9; the range runs from F1 to F12.
    if (code >= 0x70 && code <= 0x7B) return fmt::format("F{}", code - 0x6F);
    // The codes of these letters and digits equal their ASCII values.
    if ((code >= 0x41 && code <= 0x5A) || (code >= 0x30 && code <= 0x39)) {
        return std::string(1, static_cast<char>(code));
    }
    switch (code) {
        case 0x04:
            return "Колесо мыши";
        case 0x05:
            return "Мышь 4";
        case 0x06:
            return "Мышь 5";
        case 0x13:
            return "Pause";
        case 0x14:
            return "Caps Lock";
        case 0x20:
            return "Пробел";
        case 0x21:
            return "Page Up";
        case 0x22:
            return "Page Down";
        case 0x23:
            return "End";
        case 0x24:
            return "Home";
        case 0x2D:
            return "Insert";
        case 0x91:
            return "Scroll Lock";
        case 0xC0:
            return "~";
        default:
            return fmt::format("0x{:02X}", code);
    }
}

std::string caption_case(std::string_view caption) {
    // The GLib calls below need valid UTF-8. The length is passed because a string_view need not
    // end in a NUL.
    if (g_utf8_validate(caption.data(), static_cast<gssize>(caption.size()), nullptr) == FALSE) {
        return std::string(caption);
    }
    gchar* lower = g_utf8_strdown(caption.data(), static_cast<gssize>(caption.size()));
    std::string text = lower;
    g_free(lower);
    if (text.empty()) return text;
    const gunichar first = g_utf8_get_char(text.c_str());
    const std::size_t first_bytes =
        static_cast<std::size_t>(g_utf8_next_char(text.c_str()) - text.c_str());
    // g_unichar_to_utf8 writes up to 6 bytes and no NUL. A capital may differ in byte length from
    // its small letter, so the two lengths are kept apart.
    char upper[6] = {};
    const gint upper_bytes = g_unichar_to_utf8(g_unichar_toupper(first), upper);
    return std::string(upper, static_cast<std::size_t>(upper_bytes)) + text.substr(first_bytes);
}

}  // namespace kestrava
