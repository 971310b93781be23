/*
 * Recovers the frame number and the centre colour from an RGBA picture by sampling single pixels.
 * Both readers check the buffer with fits first, which keeps the indices from offset inside it.
 */
#include "frame_strip.h"

#include <cstddef>

namespace kestrava {

namespace {

bool fits(std::span<const std::uint8_t> rgba, int width, int height) {
    return width > 0 && height > 0 &&
           rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

std::size_t offset(int x, int y, int width) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
           4;
}

}  // namespace

std::int64_t read_frame_strip(std::span<const std::uint8_t> rgba, int width, int height) {
    if (!fits(rgba, width, height)) return -1;
    const int y = static_cast<int>(kStripCentreY / kStripSourceHeight * height);
    std::int64_t number = 0;
    for (int k = 0; k < kStripSquares; ++k) {
        // Samples the middle of the square: for k = 3 source_x is 420, which is x = 210 in a
        // picture 960 wide.
        const double source_x = kStripPitch * k + kStripPitch / 2;
        const int x = static_cast<int>(source_x / kStripSourceWidth * width);
        const std::size_t at = offset(x, y, width);
        const int level = (rgba[at] + rgba[at + 1] + rgba[at + 2]) / 3;
        // The midpoint threshold tolerates whites and blacks shifted by lossy decoding.
        if (level >= 128) number |= std::int64_t{1} << k;
    }
    return number;
}

std::int64_t centre_colour(std::span<const std::uint8_t> rgba, int width, int height) {
    if (!fits(rgba, width, height)) return -1;
    const std::size_t at = offset(width / 2, height / 2, width);
    return (std::int64_t{rgba[at]} << 16) | (std::int64_t{rgba[at + 1]} << 8) | rgba[at + 2];
}

}  // namespace kestrava
