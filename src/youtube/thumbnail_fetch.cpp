#include "youtube/thumbnail_fetch.h"

namespace kestrava {

std::expected<std::string, ThumbnailMiss> fetch_thumbnail(HttpAgent&, std::string_view,
                                                          std::chrono::milliseconds) {
    return std::unexpected(ThumbnailMiss::Refused);
}

}  // namespace kestrava
