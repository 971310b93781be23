/*
 * Fills in the default service's browser launch and key place, keeping its other initial values,
 * and builds short video links.
 */
#include "youtube/service.h"

#include "platform/shell_open.h"

namespace kestrava {

YouTubeService default_youtube_service() {
    YouTubeService service;
    service.open_browser = [](std::string_view url) { return open_in_shell(url); };
    service.protect_place = default_protect_place();
    return service;
}

std::string watch_link(std::string_view video_id) {
    std::string link(kWatchLinkPrefix);
    link += video_id;
    return link;
}

}  // namespace kestrava
