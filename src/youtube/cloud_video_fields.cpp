/*
 * Turns raw values from the site into the text that a Cloud row shows, and orders the rows by
 * publication stamp. Each function works only on its arguments and keeps no state between calls.
 * Malformed dates and unknown privacy values come back as empty text, so callers need no error
 * path. The date text is built on the byte splitter, the duration text on the saturating digit
 * step.
 */
#include "youtube/cloud_video_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "youtube/account.h"

namespace kestrava {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// Tests before multiplying, so the product cannot wrap. 1844674407370955161 followed by 5 still
// fits exactly, followed by 6 it saturates; a saturated number stays so for further digits.
std::uint64_t append_digit(std::uint64_t number, unsigned digit) {
    if (number > (kSaturated - digit) / 10) return kSaturated;
    return number * 10 + digit;
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool is_id_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

std::vector<std::string> split_by_byte(std::string_view text, char byte) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(byte); at != std::string_view::npos;
         at = text.find(byte, start)) {
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::string cloud_date_text(std::string_view published_at) {
    if (published_at.size() < 10) return {};
    // A continuation byte right after the cut means the ten bytes end inside a UTF-8 character,
    // and the result would be invalid text.
    if (published_at.size() > 10 && is_continuation_byte(published_at[10])) return {};
    const std::vector<std::string> pieces = split_by_byte(published_at.substr(0, 10), '-');
    if (pieces.size() != 3) return {};
    return pieces[2] + '.' + pieces[1] + '.' + pieces[0];
}

std::string cloud_duration_text(std::string_view duration) {
    std::uint64_t hours = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
    std::uint64_t number = 0;
    for (const char c : duration) {
        if (c >= '0' && c <= '9') {
            number = append_digit(number, static_cast<unsigned>(c - '0'));
            continue;
        }
        if (c == 'H') hours = number;
        if (c == 'M') minutes = number;
        if (c == 'S') seconds = number;
        // Every non-digit ends the number, known unit or not: in "P1DT2H" the D discards the 1, so
        // the H stores 2 rather than 12.
        number = 0;
    }
    if (hours != 0) return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds);
    return fmt::format("{}:{:02}", minutes, seconds);
}

std::string cloud_privacy_label(std::string_view privacy_status) {
    for (const PrivacyOption& option : kPrivacyOptions) {
        if (option.value == privacy_status) return std::string(option.label);
    }
    return {};
}

void sort_cloud_videos_newest_first(std::vector<CloudVideo>& videos) {
    // Comparing as text matches time order while stamps share one fixed-width format; rows with
    // equal stamps keep their places.
    std::ranges::stable_sort(videos, [](const CloudVideo& a, const CloudVideo& b) {
        return a.published_at > b.published_at;
    });
}

std::string cloud_display_title(std::string_view title) {
    std::string shown;
    shown.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto byte = static_cast<unsigned char>(title[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += ' ';
        } else if (byte == 0xC2 && i + 1 < title.size() &&
                   static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(title[i + 1]) <= 0x9F) {
            shown += ' ';  // U+0080–U+009F
            // Skips the second byte of the pair, so C2 85 becomes one space, while C2 A0 is copied
            // unchanged.
            ++i;
        } else {
            shown += title[i];
        }
    }
    return shown;
}

bool usable_video_id(std::string_view id) {
    // The empty test is needed because all_of is true for an empty range.
    return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, is_id_character);
}

}  // namespace kestrava
