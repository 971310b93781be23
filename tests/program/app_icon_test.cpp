#include "theme/app_icon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrava {
namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba pixel(const std::vector<std::uint8_t>& image, int n, int column, int row) {
    const std::size_t at = (static_cast<std::size_t>(row) * n + column) * 4;
    return {image[at], image[at + 1], image[at + 2], image[at + 3]};
}

// The pixel whose area holds the point (x, y) of the icon's -1..1 space.
std::pair<int, int> pixel_at(double x, double y, int n) {
    return {static_cast<int>((x + 1.0) / 2.0 * n), static_cast<int>((y + 1.0) / 2.0 * n)};
}

// The background colour of a fully covered pixel with no symbol in it.
void expect_gradient(const Rgba& p, int row, int n) {
    const double centre_y = (2.0 * row + 1.0) / n - 1.0;
    const double g = (1.0 - centre_y) / 2.0;
    EXPECT_NEAR(p.r, 61 + 62 * g, 1.0) << "row " << row;
    EXPECT_NEAR(p.g, 42 + 65 * g, 1.0) << "row " << row;
    EXPECT_NEAR(p.b, 200 + 55 * g, 1.0) << "row " << row;
    EXPECT_EQ(p.a, 255) << "row " << row;
}

TEST(AppIcon, SizeAndTransparentCorners) {
    for (const int n : {1, 32, 256}) {
        const auto image = render_app_icon(n);
        ASSERT_EQ(image.size(), static_cast<std::size_t>(n) * n * 4);
        if (n < 32) continue;
        for (const auto& [c, r] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}}) {
            EXPECT_EQ(pixel(image, n, c, r).a, 0) << n << ": " << c << "," << r;
        }
    }
}

TEST(AppIcon, PlayTriangleCentreIsOpaqueWhite) {
    const int n = 256;
    const auto image = render_app_icon(n);
    const auto [c, r] = pixel_at((0.3 - 0.17 - 0.17) / 3.0, 0.0, n);
    const Rgba p = pixel(image, n, c, r);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.b, 255);
    EXPECT_EQ(p.a, 255);
}

// Down the middle column, above the arrow and below the play triangle, only the
// gradient shows; the top is lighter (123, 107, 255), the bottom darker.
TEST(AppIcon, MiddleColumnGradientNearTopAndBottom) {
    const int n = 256;
    const auto image = render_app_icon(n);
    for (const int row : {10, 12, 20, 30, 230, 240, 245}) {
        expect_gradient(pixel(image, n, n / 2, row), row, n);
    }
    EXPECT_GT(pixel(image, n, n / 2, 12).r, pixel(image, n, n / 2, 240).r);
}

TEST(AppIcon, ArcGapAndArcOnTheRing) {
    const int n = 256;
    const auto image = render_app_icon(n);
    const double pi = std::acos(-1.0);
    struct Case {
        double degrees;
        bool white;
    };
    for (const Case c :
         {Case{250, false}, Case{0, true}, Case{90, true}, Case{200, true}, Case{215, false}}) {
        const double x = 0.56 * std::cos(c.degrees * pi / 180.0);
        const double y = 0.56 * std::sin(c.degrees * pi / 180.0);
        EXPECT_EQ(in_icon_symbol(x, y), c.white) << c.degrees;
        const auto [col, row] = pixel_at(x, y, n);
        const Rgba p = pixel(image, n, col, row);
        if (c.white) {
            EXPECT_EQ(p.r, 255) << c.degrees;
            EXPECT_EQ(p.b, 255) << c.degrees;
        } else {
            expect_gradient(p, row, n);
        }
    }
}

// At 32 pixels the square's edge is smoothed by alpha only: a partly covered pixel
// has the colour of its covered part.
TEST(AppIcon, SmallIconEdgeKeepsColour) {
    const int n = 32;
    const auto image = render_app_icon(n);
    int partial = 0;
    for (int i = 0; i < n * n; ++i) {
        const Rgba p = pixel(image, n, i % n, i / n);
        if (p.a == 0 || p.a == 255) continue;
        ++partial;
        EXPECT_GE(p.b, 199) << i;  // never darkened towards black
        EXPECT_GE(p.r, 60) << i;
        EXPECT_GE(p.g, 41) << i;
    }
    EXPECT_GT(partial, 0);
}

TEST(AboutIcon, EveryPixelWhiteWithSixteenthsAlpha) {
    const int n = 128;
    const auto image = render_about_icon(n);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(n) * n * 4);
    bool saw_opaque = false;
    bool saw_partial = false;
    for (int i = 0; i < n * n; ++i) {
        const Rgba p = pixel(image, n, i % n, i / n);
        ASSERT_EQ(p.r, 255);
        ASSERT_EQ(p.g, 255);
        ASSERT_EQ(p.b, 255);
        bool allowed = false;
        for (int k = 0; k <= 16; ++k) allowed = allowed || p.a == 255 * k / 16;
        ASSERT_TRUE(allowed) << "alpha " << p.a;
        saw_opaque = saw_opaque || p.a == 255;
        saw_partial = saw_partial || (p.a > 0 && p.a < 255);
    }
    EXPECT_TRUE(saw_opaque);
    EXPECT_TRUE(saw_partial);
    // The symbol is enlarged: the ring at r = 0.56 / 0.8 = 0.7 of the picture.
    const auto [c, r] = pixel_at(0.7, 0.0, n);
    EXPECT_EQ(pixel(image, n, c, r).a, 255);
}

}  // namespace
}  // namespace kestrava
