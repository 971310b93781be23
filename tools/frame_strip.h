// What the demo reads back from a decoded picture: the frame number held by the
// test pictures' strip of 16 squares, and the colour at the centre.
#pragma once

#include <cstdint>
#include <span>

namespace kestrava {

// The strip as the test pictures draw it at 1920×1080: square k (bit k, the
// lowest first) spans x = 120k + 10 … 120k + 110 and y = 970 … 1070, white for a
// set bit and black otherwise. At other sizes everything scales with the picture.
inline constexpr int kStripSquares = 16;
inline constexpr double kStripSourceWidth = 1920.0;
inline constexpr double kStripSourceHeight = 1080.0;
inline constexpr double kStripPitch = 120.0;
inline constexpr double kStripCentreY = 1020.0;

// The number in the strip of an RGBA picture of width × height; -1 when the
// pixels do not match the size.
std::int64_t read_frame_strip(std::span<const std::uint8_t> rgba, int width, int height);

// The colour (0xRRGGBB) of the picture's centre pixel; -1 when the pixels do not
// match the size.
std::int64_t centre_colour(std::span<const std::uint8_t> rgba, int width, int height);

}  // namespace kestrava
