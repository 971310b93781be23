#include "youtube/thumbnail_fetch.h"

#include <cstddef>

namespace kestrava {
namespace {

// The scheme is compared without regard to ASCII case, as URLs allow.
bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

}  // namespace

std::expected<std::string, ThumbnailMiss> fetch_thumbnail(HttpAgent& agent, std::string_view url,
                                                          std::chrono::milliseconds limit) {
    // The address comes from the site's answer: only https is fetched (never a local
    // file or a clear-text address), and without the API's credentials.
    if (!is_https(url)) return std::unexpected(ThumbnailMiss::Refused);
    HttpRequest request;
    request.url = std::string(url);
    request.timeout = limit;
    request.max_answer = kThumbnailMaxBytes;
    auto answer = agent.request(request);
    if (!answer) {
        // No connection, no TLS, no status or a time limit reached: the host may be
        // dead. A body cut short or over the cap came from a living one.
        const bool no_answer = agent.last_status() == 0 || agent.last_timed_out();
        return std::unexpected(no_answer ? ThumbnailMiss::NoAnswer : ThumbnailMiss::Refused);
    }
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected(ThumbnailMiss::Refused);
    }
    return std::move(answer->body);
}

}  // namespace kestrava
