/*
 * Tests the reading of a frame number from a strip of black and white squares, and of the colour
 * at a picture's centre. A helper paints a known number into an RGBA buffer, and the reader has to
 * return the same number at several sizes. Buffers that do not fit the stated size must give -1.
 */
#include "frame_strip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrava {
namespace {

// A grey picture with the strip drawn the way the test media draw it, scaled to
// the picture's size.
std::vector<std::uint8_t> picture_with_strip(int width, int height, std::int64_t number) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 100);
    const double sx = width / kStripSourceWidth;
    const double sy = height / kStripSourceHeight;
    // In source pixels the strip spans rows 970 to 1070, and each square is 100 wide in a step of
    // 120. Square 1, for example, covers columns 130 to 230, with grey gaps on both sides.
    for (int y = static_cast<int>(970 * sy); y < static_cast<int>(1070 * sy); ++y) {
        for (int k = 0; k < kStripSquares; ++k) {
            // Square k holds bit k, lowest bit leftmost: 5 is binary 101, so squares 0 and 2 are
            // white.
            const std::uint8_t level = (number >> k) & 1 ? 255 : 0;
            for (int x = static_cast<int>((120 * k + 10) * sx);
                 x < static_cast<int>((120 * k + 110) * sx); ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
                rgba[at] = rgba[at + 1] = rgba[at + 2] = level;
            }
        }
    }
    return rgba;
}

TEST(FrameStrip, ReadsTheNumberAtEverySize) {
    struct Case {
        int width, height;
        std::int64_t number;
    };
    // 0 paints all squares black and 65535 sets the lowest sixteen bits, so both extremes are
    // covered.
    for (const Case c : {Case{1280, 720, 750}, Case{1280, 720, 0}, Case{1280, 720, 65535},
                         Case{640, 360, 421}, Case{1920, 1080, 1199}}) {
        const auto rgba = picture_with_strip(c.width, c.height, c.number);
        EXPECT_EQ(read_frame_strip(rgba, c.width, c.height), c.number)
            << c.width << "x" << c.height;
    }
}

TEST(FrameStrip, CentreColour) {
    std::vector<std::uint8_t> rgba(3 * 3 * 4, 0);
    // Row 1, column 1 of a 3 by 3 picture is pixel 4, which starts at byte 16. Red ends up in the
    // highest byte of the result.
    const std::size_t centre = (1 * 3 + 1) * 4;
    rgba[centre] = 0x1E;
    rgba[centre + 1] = 0xBE;
    rgba[centre + 2] = 0x3C;
    EXPECT_EQ(centre_colour(rgba, 3, 3), 0x1EBE3C);
}

TEST(FrameStrip, PixelsOfAnotherSizeReadAsNothing) {
    // 16 bytes hold 4 pixels, while 3 by 3 needs 36 bytes. An empty picture has no centre at all.
    const std::vector<std::uint8_t> rgba(16, 0);
    EXPECT_EQ(read_frame_strip(rgba, 3, 3), -1);
    EXPECT_EQ(centre_colour(rgba, 3, 3), -1);
    EXPECT_EQ(centre_colour(rgba, 0, 0), -1);
}

}  // namespace
}  // namespace kestrava
