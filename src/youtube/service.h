// Where the YouTube link talks to and the few things it takes from its
// surroundings: the service addresses, the CA file, the OAuth client, the browser
// launch, the key folder of youtube.dat and the clock used for retries and delayed
// saves. The product uses default_youtube_service(); tests pass their own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/protect.h"

namespace kestrava {

inline constexpr std::string_view kWatchLinkPrefix = "https://youtu.be/";
inline constexpr std::string_view kManageScope = "https://www.googleapis.com/auth/youtube";
inline constexpr std::string_view kManageScopeTls =
    "https://www.googleapis.com/auth/youtube.force-ssl";

struct YouTubeService {
    std::string auth_url = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string token_url = "https://oauth2.googleapis.com/token";
    std::string revoke_url = "https://oauth2.googleapis.com/revoke";
    // The Data API and upload host; paths such as "/youtube/v3/channels" follow it.
    std::string api_base = "https://www.googleapis.com";
    // Empty: the system's trusted certificates.
    std::filesystem::path ca_file;
    // The program's OAuth client; an empty id means the build has none.
    std::string client_id;
    std::string client_secret;
    // Opens an https address in the user's browser; false when nothing was started.
    std::function<bool(std::string_view url)> open_browser;
    // The monotonic clock and a sleep, replaced by tests so retries never really wait.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds span) {
        std::this_thread::sleep_for(span);
    };
    // Where youtube.dat's key lives and which machine-id files bind it.
    ProtectPlace protect_place;
};

// The product's addresses, client, browser, clock and key place.
YouTubeService default_youtube_service();

// The short watch link of a video: "https://youtu.be/" + id.
std::string watch_link(std::string_view video_id);

}  // namespace kestrava
