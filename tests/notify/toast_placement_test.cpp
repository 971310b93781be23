/*
 * Checks where a toast goes on a desktop, using plain data in place of a display. The Xft.dpi
 * resource line gives the scale. place_toast takes a DesktopSnapshot and picks the monitor, the
 * usable area on it and whether clicks pass through. toast_position puts the window into the top
 * right corner of such an area, and toast_card_rect gives the part of the window that the card
 * fills.
 */
#include "notify/toast_placement.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

constexpr ScreenRect kLeft{0, 0, 1920, 1080};
constexpr ScreenRect kRight{1920, 0, 1920, 1080};

ActiveWindowFacts window(ScreenRect frame) {
    ActiveWindowFacts w;
    w.readable = true;
    w.frame = frame;
    return w;
}

DesktopSnapshot two_monitors() {
    DesktopSnapshot d;
    d.root = {0, 0, 3840, 1080};
    d.monitors = {{kLeft, true}, {kRight, false}};
    return d;
}

bool same(const ScreenRect& a, const ScreenRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(ToastPlacementTest, ScaleFromXftDpi) {
    struct Case {
        std::optional<std::string> dpi;
        float scale;
    };
    // The scale is dpi / 96, held between 0.5 and 4: 120 gives 1.25, while 12 would give 0.125 and
    // is raised to 0.5. Text that is not wholly a finite positive number falls back to 1, so "inf"
    // does not become 4 and "144x" is refused. White space in front is accepted.
    const Case cases[] = {
        {"144", 1.5f},  {" 120.0", 1.25f}, {"\t96", 1.0f},       {"abc", 1.0f}, {"0", 1.0f},
        {"-96", 1.0f},  {"1e9", 4.0f},     {"nan", 1.0f},        {"inf", 1.0f}, {"12", 0.5f},
        {"144x", 1.0f}, {"", 1.0f},        {std::nullopt, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toast_scale(c.dpi), c.scale) << c.dpi.value_or("(none)");
    }
}

TEST(ToastPlacementTest, XftDpiLineOfTheResources) {
    // The value keeps the white space after the colon, which toast_scale skips.
    EXPECT_EQ(xft_dpi_resource("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), "\t144");
    EXPECT_EQ(xft_dpi_resource("Xft.dpi: 120.0"), " 120.0");
    EXPECT_EQ(xft_dpi_resource("Xft.dpiX:\t3\n*background: red\n"), std::nullopt);
    EXPECT_EQ(xft_dpi_resource(""), std::nullopt);
}

TEST(ToastPlacementTest, MarginAndCornerAtEachScale) {
    struct Case {
        float s;
        std::uint64_t width;
        ToastPosition expect;
    };
    ScreenRect work{0, 32, 1920, 1048};
    // The window stays 4 * s from the right and top of the work area. At 1.25, x = 1920 - 450 - 5
    // = 1465 and y = 32 + 5 = 37.
    const Case cases[] = {{1.0f, 360, {1556, 36}},
                          {1.25f, 450, {1465, 37}},
                          {1.5f, 540, {1374, 38}},
                          {1.75f, 630, {1283, 39}}};
    for (const Case& c : cases) {
        ToastPosition p = toast_position(work, c.width, c.s);
        EXPECT_EQ(p.x, c.expect.x) << c.s;
        EXPECT_EQ(p.y, c.expect.y) << c.s;
    }
}

TEST(ToastPlacementTest, MonitorWorkAreaAndClickThrough) {
    struct Case {
        const char* name;
        DesktopSnapshot desktop;
        ScreenRect monitor;
        ScreenRect work;
        bool through;
    };
    auto with_active = [](DesktopSnapshot d, ActiveWindowFacts w) {
        d.active = w;
        return d;
    };
    auto no_primary = [] {
        DesktopSnapshot d = two_monitors();
        // With the primary flag gone and kRight moved to the front, the expected kRight shows that
        // list order decides, not screen position.
        d.monitors[0].primary = false;
        std::swap(d.monitors[0], d.monitors[1]);
        return d;
    };
    auto with_work = [](DesktopSnapshot d, ScreenRect w) {
        d.work_area = w;
        return d;
    };
    ActiveWindowFacts maximised = window(kLeft);
    maximised.maximized_vert = maximised.maximized_horz = true;
    ActiveWindowFacts half_max = window(kLeft);
    half_max.maximized_vert = true;
    ActiveWindowFacts desktop_type = window(kLeft);
    desktop_type.desktop_type = true;
    // The frame is on the right monitor, so landing on the left one shows that an unreadable
    // window is ignored.
    ActiveWindowFacts unreadable = window(kRight);
    unreadable.readable = false;
    DesktopSnapshot bare;
    bare.root = {0, 0, 1024, 768};

    // The monitor with the larger share of the active window wins: of columns 1700 to 2500, 220
    // are on the left and 580 on the right. Clicks pass through when the window covers its monitor
    // completely, so 1079 rows are not enough. A window maximised both ways or of desktop type is
    // excepted, but one maximised only vertically is not.
    const Case cases[] = {
        {"active on the right", with_active(two_monitors(), window({2000, 100, 800, 600})), kRight,
         kRight, false},
        {"straddling, more on the right",
         with_active(two_monitors(), window({1700, 100, 800, 600})), kRight, kRight, false},
        {"straddling, more on the left",
         with_active(two_monitors(), window({1000, 100, 1000, 600})), kLeft, kLeft, false},
        {"no active window: primary", two_monitors(), kLeft, kLeft, false},
        {"no primary: first", no_primary(), kRight, kRight, false},
        {"no monitors: root", bare, bare.root, bare.root, false},
        {"work area cut to the monitor", with_work(two_monitors(), {0, 32, 3840, 1048}), kLeft,
         ScreenRect{0, 32, 1920, 1048}, false},
        {"work area missing the monitor", with_work(two_monitors(), {5000, 0, 100, 100}), kLeft,
         kLeft, false},
        {"full screen", with_active(two_monitors(), window(kRight)), kRight, kRight, true},
        {"larger than the monitor", with_active(two_monitors(), window({1900, -20, 2000, 1200})),
         kRight, kRight, true},
        {"half maximised full screen", with_active(two_monitors(), half_max), kLeft, kLeft, true},
        {"maximised covering", with_active(two_monitors(), maximised), kLeft, kLeft, false},
        {"desktop type", with_active(two_monitors(), desktop_type), kLeft, kLeft, false},
        {"1920x1079", with_active(two_monitors(), window({0, 0, 1920, 1079})), kLeft, kLeft, false},
        {"unreadable", with_active(two_monitors(), unreadable), kLeft, kLeft, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToastPlacement p = place_toast(c.desktop);
        EXPECT_TRUE(same(p.monitor, c.monitor));
        EXPECT_TRUE(same(p.work_area, c.work));
        EXPECT_EQ(p.click_through, c.through);
    }
}

TEST(ToastPlacementTest, CardRectangleTakesTheClicks) {
    ToastLayout layout{600, 560.0f, 144};
    ScreenRect r = toast_card_rect(layout, 1.0f);
    EXPECT_TRUE(same(r, {20, 20, 560, 104}));
    layout = {450, 320.0f, 180};
    r = toast_card_rect(layout, 1.25f);
    // The card is the window less 20 * s on each side: here 25, so 450 - 50 = 400 and 180 - 50 =
    // 130.
    EXPECT_TRUE(same(r, {25, 25, 400, 130}));
}

}  // namespace
}  // namespace kestrava
