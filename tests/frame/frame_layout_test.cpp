// Where a drawn pass puts things: the side and central panels with their margins,
// the centred library column with the tab's title, and the settings window over
// the backdrop, closed by a click on the backdrop.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "main/app.h"
#include "main/central_area.h"
#include "main/frame_panels.h"
#include "main/frame_pass.h"
#include "main/settings_overlay.h"
#include "program/app_fixture.h"
#include "theme/palette.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

struct FrameLayoutTest : AppFixture {
    FrameDriver driver;

    void SetUp() override {
        AppFixture::SetUp();
        window.is_shown = true;
    }
    void pass() {
        schedule.begin_pass();
        driver.frame_raw([&] { app.ui(); });
    }
    // The library's title: the text item of that label (the sidebar has a tab of it).
    LoggedItem title(const std::string& label) const {
        for (const LoggedItem& item : driver.items(WidgetKind::Text)) {
            if (item.label == label) return item;
        }
        ADD_FAILURE() << "no title " << label;
        return {};
    }
    void click(ImVec2 at) {
        driver.move_mouse(at);
        pass();
        driver.press();
        pass();
        driver.release();
        pass();
    }
};

TEST(FramePanels, MarginsBecomePaddingAndOffset) {
    struct Case {
        const char* name;
        PanelInsets insets;
        ImVec2 padding, offset;
    };
    const Case cases[] = {
        {"central", central_insets(false), ImVec2(24, 12), ImVec2(8, 10)},
        {"full window", central_insets(true), ImVec2(16, 16), ImVec2(0, 0)},
        {"side", panel_insets(10, 10, 16, 10), ImVec2(10, 10), ImVec2(0, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.insets.padding.x, c.padding.x);
        EXPECT_EQ(c.insets.padding.y, c.padding.y);
        EXPECT_EQ(c.insets.offset.x, c.offset.x);
        EXPECT_EQ(c.insets.offset.y, c.offset.y);
    }
}

TEST(CentralArea, ColumnWidthAndMargin) {
    struct Case {
        float available, width, margin;
    };
    const Case cases[] = {
        {974, 914, 24},    // the panel beside the sidebar on a 1280-point display
        {1248, 1188, 24},  // the full window
        {2000, 1500, 244}, {1572, 1500, 30},
        {40, -20, 24},  // narrower than the margins: the child takes the least width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        const LibraryColumn column = library_column(c.available);
        EXPECT_FLOAT_EQ(column.width, c.width);
        EXPECT_FLOAT_EQ(column.margin, c.margin);
    }
}

TEST_F(FrameLayoutTest, PanelsAndTheLibraryTitle) {
    struct Case {
        const char* name;
        std::uint64_t tab;
        std::string title;
        ImVec2 title_at;  // top-left of the title
    };
    // 1280 × 720: the central panel's content starts 32 right of the sidebar and 22
    // down, and the column's margin is 24 (see ColumnWidthAndMargin).
    const Case cases[] = {
        {"replays", 0, "Повторы", ImVec2(250 + 32 + 24, 22)},
        {"clips", 1, "Нарезки", ImVec2(306, 22)},
        {"recordings", 2, "Записи", ImVec2(306, 22)},
        {"favourites", 3, "Избранное", ImVec2(306, 22)},
        {"cloud", 4, "Облако", ImVec2(306, 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.tab = c.tab;
        pass();
        pass();  // the column takes its content's height from the pass before
        const LoggedItem shown = title(c.title);
        EXPECT_FLOAT_EQ(shown.min.x, c.title_at.x);
        EXPECT_FLOAT_EQ(shown.min.y, c.title_at.y);
        int drawn_titles = 0;
        for (const DrawnText& text : driver.drawn().texts()) {
            if (text.utf8 != c.title || text.box.Min.x < kSidePanelWidth) continue;
            ++drawn_titles;
            EXPECT_FLOAT_EQ(text.size, 26);
            EXPECT_EQ(text.colour, theme_color(13));
        }
        EXPECT_EQ(drawn_titles, 1);
        EXPECT_EQ(driver.drawn().colour_at(ImVec2(5, 360)), theme_color(1)) << "the sidebar";
        EXPECT_EQ(driver.drawn().colour_at(ImVec2(640, 360)), theme_color(0));
        EXPECT_EQ(driver.drawn().colour_at(ImVec2(1279, 719)), theme_color(0));
    }
}

// The pass leaves the full window at once while no player is open, so the panel is
// drawn here on its own.
TEST_F(FrameLayoutTest, FullWindowCentralPanel) {
    FramePass locals;
    const auto draw = [&] { central_panel(true, [&] { central_area(app, locals); }); };
    driver.frame_raw(draw);
    driver.frame_raw(draw);
    const LoggedItem shown = title("Повторы");
    EXPECT_FLOAT_EQ(shown.min.x, 16 + 24);
    EXPECT_FLOAT_EQ(shown.min.y, 16);
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(5, 360)), theme_color(0));
}

TEST(SettingsOverlay, SizeStopsGrowingAt1240By940) {
    struct Case {
        ImVec2 display, size;
    };
    const Case cases[] = {
        {ImVec2(1000, 680), ImVec2(936, 616)},   {ImVec2(800, 560), ImVec2(736, 496)},
        {ImVec2(1304, 1004), ImVec2(1240, 940)}, {ImVec2(2560, 1440), ImVec2(1240, 940)},
        {ImVec2(1280, 2000), ImVec2(1216, 940)},
    };
    for (const Case& c : cases) {
        const ImVec2 size = settings_window_size(c.display);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
    }
}

TEST_F(FrameLayoutTest, SettingsWindowOverTheBackdrop) {
    app.settings_page = 1;
    pass();
    // 1216 × 656 at (32, 32): the outline 1 point outside it, the card inside (seen
    // right of the page's column, under the close control, where no page draws).
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(31.5f, 360)), theme_color(8));
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(1210, 360)), theme_color(0));
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(1248.5f, 360)), theme_color(8));
    EXPECT_NE(driver.drawn().colour_at(ImVec2(10, 360)), theme_color(1)) << "dimmed";

    click(ImVec2(1210, 360));
    EXPECT_EQ(app.settings_page, 1) << "a click on the card keeps it open";
    click(ImVec2(10, 10));
    EXPECT_EQ(app.settings_page, 0) << "a click on the backdrop closes it";
    pass();
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(10, 360)), theme_color(1));
}

}  // namespace
}  // namespace kestrava::test
