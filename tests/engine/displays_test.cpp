/*
 * Checks which monitor a window rectangle is assigned to, and that looking up an HDR output by
 * name finds nothing on X11. The placement rows share one layout of three monitors and expect an
 * index into that list.
 */
#include "engine/displays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

TEST(Displays, MonitorForRect) {
    // Two side by side, a third below the first.
    const std::vector<Monitor> monitors{
        {"DP-1", 0, 0, 1920, 1080}, {"DP-2", 1920, 0, 2560, 1440}, {"HDMI-1", 0, 1080, 1920, 1080}};
    struct Row {
        std::string name;
        std::int32_t x, y;
        std::uint32_t w, h;
        std::optional<std::size_t> index;
    };
    // The largest overlap wins: x 1800 to 2200 has 120 columns on the first monitor and 280 on the
    // second. At 1720 both get 200, and the lower index wins. Without overlap the nearest counts:
    // the gap row lies 60 below the second monitor but 580 from the others.
    const std::vector<Row> rows{
        {"inside the first", 100, 100, 400, 300, 0},
        {"inside the second", 2000, 100, 400, 300, 1},
        {"mostly on the second", 1800, 100, 400, 300, 1},
        {"mostly on the first", 1700, 100, 400, 300, 0},
        {"equal halves: the first", 1720, 100, 400, 300, 0},
        {"below the first", 100, 1500, 400, 300, 2},
        {"off to the right: nearest", 5000, 100, 400, 300, 1},
        {"off to the left and low: nearest", -900, 1700, 400, 300, 2},
        {"in the gap below the second", 2500, 1500, 100, 100, 1},
        {"zero size inside the second", 2500, 500, 0, 0, 1},
        {"covers all", -10, -10, 5000, 3000, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(monitor_for_rect(r.x, r.y, r.w, r.h, monitors), r.index) << r.name;
    }
    // Only an empty list gives no index.
    EXPECT_EQ(monitor_for_rect(0, 0, 10, 10, {}), std::nullopt);
    // Extreme values neither overflow nor pick nothing.
    const std::vector<Monitor> huge{{"A", 0, 0, 4294967295u, 4294967295u},
                                    {"B", -2147483647 - 1, 0, 1, 1}};
    // The right edge, 2147483647 + 4294967295, does not fit in 32 bits.
    EXPECT_EQ(monitor_for_rect(2147483647, 2147483647, 4294967295u, 4294967295u, huge), 0u);
    EXPECT_EQ(monitor_for_rect(-2147483647 - 1, 0, 1, 1, huge), 1u);
}

TEST(Displays, NoHdrOnX11) {
    EXPECT_FALSE(find_dxgi_output("screen"));
    EXPECT_FALSE(find_dxgi_output(""));
}

}  // namespace
}  // namespace kestrava
