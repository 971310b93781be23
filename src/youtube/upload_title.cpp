/*
 * Cleans a title in a fixed order: repair the UTF-8, drop angle brackets while counting
 * characters, trim, then fall back to a default.
 */
#include "youtube/upload_title.h"

#include "platform/text.h"

namespace kestrava {

namespace {

// Length of the UTF-8 sequence its lead byte starts (the text is valid UTF-8).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::string strip_angle_brackets(std::string_view text, std::size_t limit) {
    // The repair must come first: sequence_length trusts lead bytes, and the loop steps from one
    // lead byte to the next.
    const std::string valid = lossy_utf8(text);
    std::string out;
    std::size_t kept = 0;
    // Dropped brackets do not use up the limit: "<ab>c" with limit 2 gives "ab".
    for (std::size_t at = 0; at < valid.size() && kept < limit;) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(valid[at]));
        const char first = valid[at];
        if (first != '<' && first != '>') {
            out.append(valid, at, length);
            ++kept;
        }
        at += length;
    }
    return out;
}

std::string upload_title(std::string_view text) {
    // Trimming follows the cut, so three leading spaces before 100 letters leave 97 letters.
    std::string title = trim_white_space(strip_angle_brackets(text, 100));
    if (title.empty()) return "Повтор";
    return title;
}

}  // namespace kestrava
