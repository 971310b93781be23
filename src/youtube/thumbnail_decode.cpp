#include "youtube/thumbnail_decode.h"

namespace kestrava {

std::optional<RgbaImage> decode_thumbnail(std::string_view, ThumbnailSize) { return std::nullopt; }

}  // namespace kestrava
