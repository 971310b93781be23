// HTTPS requests through libcurl: https only (redirects too, at most 5), the peer always
// verified (against a given CA file, else the system's trusted certificates), time limits
// for the whole call, the connection and stalls, and a cap on the answer's body enforced
// as it arrives. Each request gets a fresh handle; nothing is traced.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// libcurl's process-wide set-up. Idempotent; main calls it before any other thread
// exists, https_get for programs (tests) that do not.
void start_https_layer();

struct HttpsRequest {
    std::string url;                               // https://...
    std::filesystem::path ca_file;                 // empty: the system's trusted certificates
    std::vector<std::string> headers;              // "Name: value"
    std::chrono::milliseconds timeout{0};          // the whole call; zero: none
    std::chrono::milliseconds connect_timeout{0};  // zero: libcurl's own
    // Stall detection: below `low_speed_bytes` per second for `low_speed_time` ends the
    // transfer; zero time: off.
    long low_speed_bytes = 1;
    std::chrono::seconds low_speed_time{0};
    std::uint64_t max_body = std::numeric_limits<std::uint64_t>::max();
    bool fail_on_error = true;  // a status of 400 or more is a failure, its body unread
};

// Receives each piece of the body as it arrives; false stops the transfer. An exception
// it throws stops the transfer and comes out of https_get.
using HttpsBodySink = std::function<bool(std::string_view piece)>;

enum class HttpsFailure {
    None,
    Transfer,     // libcurl's failure: connection, TLS, time-out, status, refused redirect
    BodyTooLong,  // the body went past max_body
    Refused,      // the sink said stop
};

struct HttpsResult {
    HttpsFailure failure = HttpsFailure::None;
    std::string error;             // libcurl's description for Transfer
    long status = 0;               // the last answer's status, 0 without one
    std::uint64_t body_bytes = 0;  // body bytes handed to the sink

    bool ok() const { return failure == HttpsFailure::None; }
};

// A GET; the body goes to `sink` piece by piece.
HttpsResult https_get(const HttpsRequest& request, const HttpsBodySink& sink);

// A GET of a small answer, kept whole: a 2xx status and a body within max_body, or the
// failure's text.
std::expected<std::string, std::string> https_get_text(const HttpsRequest& request);

}  // namespace kestrava
