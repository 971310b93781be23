/*
 * Checks the geometry of the player page: how compact the toolbar gets, how high the picture area
 * is, and where a picture of given proportions lies inside that area.
 */
#include "player/page_layout.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

TEST(PageLayout, ToolbarLookFollowsTheWidth) {
    struct Case {
        float width;
        std::uint8_t level;
    };
    // Each limit belongs to the wider look: 1020 is still level 0 and 780 still level 1.
    for (const Case c :
         {Case{1400, 0}, Case{1020, 0}, Case{1019, 1}, Case{780, 1}, Case{779, 2}, Case{0, 2}}) {
        EXPECT_EQ(toolbar_level_for_width(c.width), c.level) << c.width;
    }
}

TEST(PageLayout, PictureAreaHeight) {
    struct Case {
        const char* name;
        ImVec2 available;
        bool split_tracks;
        float strip;
        std::uint64_t width, height;
        float expected;
    };
    // The height is the smaller of what the width calls for and what is left above the reserve,
    // but at least 160. At 16:9 a width of 1000 calls for 562.5; a window 600 high with a reserve
    // of 210 leaves 390. Three tracks raise the reserve to 268, and the strip adds its own 118.
    const Case cases[] = {
        {"wide window, 16:9 file: the width decides", {1000, 1000}, false, 0, 1280, 720, 562.5f},
        {"short window: what is left above the reserve", {1000, 600}, false, 0, 1280, 720, 390},
        {"three tracks keep more room", {1000, 600}, true, 0, 1280, 720, 332},
        {"the strip adds to the reserve", {1000, 600}, false, 118, 1280, 720, 272},
        {"never below 160", {1000, 300}, true, 118, 1280, 720, 160},
        {"portrait file in a wide window", {1200, 800}, false, 0, 404, 720, 590},
    };
    for (const Case& c : cases) {
        const float reserved = reserved_below_picture(c.split_tracks, c.strip);
        EXPECT_FLOAT_EQ(video_area_height(c.available, reserved, c.width, c.height), c.expected)
            << c.name;
    }
}

TEST(PageLayout, PortraitPictureIsCentredWithBarsOnBothSides) {
    // The area is 1200 by 590. At full height the picture is about 331 wide, which leaves some 434
    // on each side.
    const ImRect area(ImVec2(16, 100), ImVec2(1216, 690));
    const ImRect picture = fitted_picture(area, 404, 720);
    EXPECT_FLOAT_EQ(picture.GetHeight(), 590);
    EXPECT_NEAR(picture.GetWidth(), 404.0f * 590 / 720, 1e-3);
    EXPECT_NEAR(picture.Min.x - area.Min.x, area.Max.x - picture.Max.x, 1e-3);
    EXPECT_GT(picture.Min.x - area.Min.x, 400);
    EXPECT_FLOAT_EQ(picture.Min.y, area.Min.y);

    // A wide picture in a tall area: bars above and below.
    const ImRect wide = fitted_picture(ImRect(ImVec2(0, 0), ImVec2(400, 400)), 1280, 720);
    EXPECT_FLOAT_EQ(wide.GetWidth(), 400);
    // 400 wide at 16:9 is 225 high, so half of that, 112.5, lies above the middle at 200.
    EXPECT_FLOAT_EQ(wide.Min.y, 200 - 112.5f);
}

}  // namespace
}  // namespace kestrava
