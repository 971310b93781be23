// Thumbnails of the Cloud list decoded from JPEG bytes into an RgbaImage that fits
// the thumbnail area: header limits first, a bounded scaled decode, then a box
// filter down to the area with the aspect kept. Pure.
#pragma once

#include <optional>
#include <string_view>

#include "platform/rgba_image.h"

namespace kestrava {

// The thumbnail area in pixels: 192 × 108 points times the frame's scale.
struct ThumbnailSize {
    int width = 192;
    int height = 108;

    bool operator==(const ThumbnailSize&) const = default;
};

// The picture reduced to fit `fit` (never enlarged), alpha 255; none for anything
// that is not a sound JPEG within the size limits.
std::optional<RgbaImage> decode_thumbnail(std::string_view jpeg, ThumbnailSize fit);

}  // namespace kestrava
