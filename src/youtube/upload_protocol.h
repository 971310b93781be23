// The pure rules of a resumable upload: the metadata body of the initiating request,
// header text checks, the next offset from a status answer's Range, and the retry
// schedule (when to give up, how long to sleep).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// The video's metadata as sent to start an upload: two-space indentation, keys in
// ascending byte order at every level.
std::string upload_metadata(std::string_view title, std::string_view privacy);

// True when every byte is visible ASCII (32..126) or a tab.
bool is_header_text(std::string_view value);

// The offset after what a status answer's Range header confirms ("bytes=0-99" → 100);
// 0 for a missing or unusable header.
std::uint64_t next_offset_from_range(std::optional<std::string_view> range);

// The Content-Range of a body transfer from `offset` of a file of `size` bytes; none
// from offset 0.
std::optional<std::string> body_content_range(std::uint64_t offset, std::uint64_t size);

// The retry schedule after failed transfers: at most ten attempts within 300 s of the
// first failure of a streak.
inline constexpr int kMaxRetryAttempts = 10;
inline constexpr std::chrono::seconds kRetryWindow{300};

// Whether the attempt check gives up: `attempts` made so far, a cancel that came while
// the body was not yet read to its end, and the time since the streak began.
bool retry_gives_up(int attempts, bool cancelled_mid_body,
                    std::chrono::steady_clock::duration since_streak_start);

// The sleep before attempt `attempt` (1-based): 5 s times min(attempt, 6).
std::chrono::seconds retry_delay(int attempt);

}  // namespace kestrava
