// JPEG pictures through libjpeg-turbo: RGBA pixels encoded as a three-component
// 4:2:0 JPEG, and a JPEG of a known size decoded back to RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrava {

// Encodes width × height RGBA pixels (rows top to bottom, alpha ignored) at the
// quality (1 to 100) with 4:2:0 chroma. None when the byte count does not match
// or the encoder fails.
std::optional<std::string> encode_jpeg(std::span<const std::uint8_t> rgba, int width, int height,
                                       int quality);

// Decodes a JPEG to RGBA (alpha 255), only when its header gives exactly
// width × height. None for another size and for any decoder error or warning
// (a truncated file is one), so a damaged picture never passes for a whole one.
std::optional<std::vector<std::uint8_t>> decode_jpeg(std::span<const std::uint8_t> bytes, int width,
                                                     int height);

}  // namespace kestrava
