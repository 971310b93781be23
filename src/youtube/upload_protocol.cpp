/*
 * Computes what a resumable upload needs from plain values, with no network access or shared
 * state. An offset read from a Range answer has the form body_content_range takes as its start,
 * and the retry functions tell whether another attempt follows and after what pause.
 */
#include "youtube/upload_protocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "platform/text.h"

namespace kestrava {

std::string upload_metadata(std::string_view title, std::string_view privacy) {
    std::string out = "{\n  \"snippet\": {\n    \"categoryId\": \"20\",\n    \"title\": ";
    append_json_string(out, title);
    out += "\n  },\n  \"status\": {\n    \"privacyStatus\": ";
    append_json_string(out, privacy);
    out += ",\n    \"selfDeclaredMadeForKids\": false\n  }\n}";
    return out;
}

bool is_header_text(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
}

std::uint64_t next_offset_from_range(std::optional<std::string_view> range) {
    if (!range || !is_header_text(*range)) return 0;
    std::string_view last = *range;
    // For "bytes=0-99" the text after the last dash is "99", giving 100. Without a dash the whole
    // text must be a number.
    if (const auto dash = last.rfind('-'); dash != std::string_view::npos)
        last.remove_prefix(dash + 1);
    // std::from_chars does not accept a plus sign, so one is dropped first.
    if (last.starts_with('+')) last.remove_prefix(1);
    if (last.empty()) return 0;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), value);
    // The end check refuses trailing characters: "99x" gives 0, not 100.
    if (error != std::errc{} || end != last.data() + last.size()) return 0;
    if (value == UINT64_MAX) return 0;
    return value + 1;
}

std::optional<std::string> body_content_range(std::uint64_t offset, std::uint64_t size) {
    if (offset == 0) return std::nullopt;
    // The last byte is inclusive: offset 100 of 250 bytes gives "bytes 100-249/250". The size must
    // be above 0, or size - 1 wraps around.
    return fmt::format("bytes {}-{}/{}", offset, size - 1, size);
}

bool retry_gives_up(int attempts, bool cancelled_mid_body,
                    std::chrono::steady_clock::duration since_streak_start) {
    // The tenth attempt is the last, while a streak of exactly 300 s may still go on.
    return attempts >= kMaxRetryAttempts || cancelled_mid_body || since_streak_start > kRetryWindow;
}

std::chrono::seconds retry_delay(int attempt) {
    // Attempts 1, 2 and 6 wait 5, 10 and 30 s. Later ones stay at 30, and values below 1 count as
    // 1.
    return std::chrono::seconds(5 * std::clamp(attempt, 1, 6));
}

}  // namespace kestrava
