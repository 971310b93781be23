// paint_icon in a real ImGui context: the dot is painted, glyphs are centred.
#include "theme/icons.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "theme/palette.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

TEST(PaintIconTest, DotIsASixPointSquareWithoutAGlyph) {
    FrameDriver driver;
    const Color red{220, 40, 40, 255};
    driver.frame_raw(
        [&] { paint_icon(ImGui::GetForegroundDrawList(), ImVec2(100, 100), 10, Icon::Dot, red); });
    const DrawProbe& probe = driver.drawn();
    EXPECT_TRUE(probe.texts().empty());
    EXPECT_EQ(probe.colour_at(ImVec2(100, 100)), red);
    EXPECT_EQ(probe.colour_at(ImVec2(97.5f, 100)), red);
    EXPECT_EQ(probe.colour_at(ImVec2(102.5f, 100)), red);
    EXPECT_NE(probe.colour_at(ImVec2(103.5f, 100)), red);
    EXPECT_NE(probe.colour_at(ImVec2(100, 96.5f)), red);
    // Rounded corners: the very corner pixel is not full.
    EXPECT_NE(probe.colour_at(ImVec2(97.2f, 97.2f)), red);
}

TEST(PaintIconTest, EveryGlyphIsDrawnAtOnePointFifteenTimesTheSizeAroundTheCentre) {
    // One frame per size: each icon in a cell of its own, 60 points apart.
    auto centre_of = [](std::size_t i) {
        return ImVec2(60.5f + 60.0f * static_cast<float>(i % 16),
                      60.5f + 60.0f * static_cast<float>(i / 16));
    };
    for (const float size : {13.0f, 14.0f, 15.0f}) {
        FrameDriver driver;
        driver.frame_raw([&] {
            for (std::size_t i = 0; i < kIconCount; ++i) {
                paint_icon(ImGui::GetForegroundDrawList(), centre_of(i), size, static_cast<Icon>(i),
                           theme_color(13));
            }
        });
        const auto texts = driver.drawn().texts();
        std::size_t glyphs = 0;
        for (const DrawnText& t : texts) {
            EXPECT_NEAR(t.size, 1.15f * size, 0.01f);
            EXPECT_EQ(t.colour, theme_color(13));
            // Each a private-use character U+E0xx..U+EAxx, led by the byte 0xEE.
            glyphs += static_cast<std::size_t>(std::count(t.utf8.begin(), t.utf8.end(), '\xEE'));
        }
        EXPECT_EQ(glyphs, kIconCount - 1);

        const Image image = driver.drawn().raster();
        for (std::size_t i = 0; i < kIconCount; ++i) {
            const auto icon = static_cast<Icon>(i);
            const ImVec2 centre = centre_of(i);
            // The ink's bounding box in the raster, centred on the point.
            int min_x = 1 << 20, min_y = 1 << 20, max_x = -1, max_y = -1;
            for (int y = int(centre.y) - 25; y < int(centre.y) + 25; ++y) {
                for (int x = int(centre.x) - 25; x < int(centre.x) + 25; ++x) {
                    const std::uint8_t* px = &image.pixels[(y * image.width + x) * 4];
                    if (px[0] + px[1] + px[2] < 3 * 40) continue;  // background stays dark
                    min_x = std::min(min_x, x);
                    max_x = std::max(max_x, x);
                    min_y = std::min(min_y, y);
                    max_y = std::max(max_y, y);
                }
            }
            ASSERT_GE(max_x, min_x) << icon_name(icon);
            EXPECT_NEAR((min_x + max_x + 1) / 2.0f, centre.x, 1.0f) << icon_name(icon) << size;
            EXPECT_NEAR((min_y + max_y + 1) / 2.0f, centre.y, 1.0f) << icon_name(icon) << size;
            EXPECT_LE(max_x - min_x + 1, 1.15f * size + 1) << icon_name(icon);
        }
    }
}

}  // namespace
}  // namespace kestrava::test
