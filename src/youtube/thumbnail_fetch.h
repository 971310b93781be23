// Downloading one thumbnail of the Cloud list on the list fetch's agent: a plain
// https GET without credentials, redirects or compression, its body capped and
// its time bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/https_client.h"

namespace kestrava {

inline constexpr std::uint64_t kThumbnailMaxBytes = 10 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kThumbnailTimeLimit{15000};

enum class ThumbnailMiss {
    Refused,   // not https, an error status, a redirect, too long, or no request made
    NoAnswer,  // no answer came: connection, TLS or time-out
};

// The body of a 2xx answer to a GET of `url`, within kThumbnailMaxBytes and `limit`
// in all (connecting included).
std::expected<std::string, ThumbnailMiss> fetch_thumbnail(
    HttpAgent& agent, std::string_view url, std::chrono::milliseconds limit = kThumbnailTimeLimit);

}  // namespace kestrava
