// The strip under the player in the frame driver: its row and the tiles it lays
// out, centring the open file once, the scroll buttons, and the wheel over it
// scrolling the strip and not the page around it.
#include "gallery/gallery_strip.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/gallery_view.h"
#include "theme/palette.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Checks the strip's arithmetic through plain functions first, then the drawn strip on a Dear
// ImGui page that the driver runs pass by pass. Tests fill the view from strip_items, choose
// open_file and run passes; each pass stores the strip's answer in last, replacing the one before.
// Points along the strip's content become screen points through its current scroll, so a pass must
// have created the strip's window first. Item names stay distinct through the trailing 10 + i,
// although the day repeats after 18 items.
std::vector<LibraryItem> strip_items(std::size_t n) {
    std::vector<LibraryItem> items;
    for (std::size_t i = 0; i < n; ++i) {
        LibraryItem item;
        item.path =
            fs::path("/media/Replays/2024-03") / ("replay_2024-03-" + std::to_string(10 + i % 18) +
                                                  "_10-00-" + std::to_string(10 + i) + ".mp4");
        item.when = "05.03.2024, 10:00";
        item.size = 1000;
        items.push_back(item);
    }
    return items;
}

TEST(StripGeometry, RowWidthTileRangeAndButtons) {
    // Tiles are 160 wide and 10 apart: 30 * 170 less the gap after the last one is 5090. An empty
    // strip gives 0, not -10.
    EXPECT_EQ(strip_content_width(30), 5090);
    EXPECT_EQ(strip_content_width(0), 0);
    using Range = std::pair<std::size_t, std::size_t>;
    // The range reaches one width past the visible part on both sides, its end exclusive. For
    // 1700..2500 that is 900..3300: 900 / 170 rounds down to 5 and 3300 / 170 up to 20. At the
    // ends it is cut to the tiles there are.
    EXPECT_EQ(strip_tile_range(0, 800, 30), (Range{0, 10}));
    EXPECT_EQ(strip_tile_range(1700, 2500, 30), (Range{5, 20}));
    EXPECT_EQ(strip_tile_range(4290, 5090, 30), (Range{20, 30}));
    EXPECT_EQ(strip_tile_range(0, 800, 3), (Range{0, 3}));

    struct Case {
        const char* name;
        float offset, width, content;
        bool left, right;
    };
    // A button shows only while content is hidden on its side. The furthest scroll is 5090 - 800 =
    // 4290, where the right one goes.
    const Case cases[] = {
        {"at the start", 0, 800, 5090, false, true},
        {"in the middle", 2000, 800, 5090, true, true},
        {"at the end", 4290, 800, 5090, true, false},
        {"everything fits", 0, 800, 500, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StripButtons shown = strip_buttons(c.offset, c.width, c.content);
        EXPECT_EQ(shown.left, c.left);
        EXPECT_EQ(shown.right, c.right);
    }
}

struct StripPage : ::testing::Test {
    test::FrameDriver driver;
    GalleryView view{std::nullopt};
    fs::path open_file;
    StripResult last;
    // A page window that scrolls, with an 800-point area holding the strip and tall
    // content below it.
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("##page", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // With this flag Dear ImGui passes the wheel from the child on to the page, so a notch the
        // strip does not take would move the page.
        ImGui::BeginChild("##column", ImVec2(800, 200), false, ImGuiWindowFlags_NoScrollWithMouse);
        last = gallery_strip(view, open_file);
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(10, 3000));
        ImGui::End();
    };

    void passes(int n, const std::function<void()>& body) {
        for (int i = 0; i < n; ++i) driver.frame_raw(body);
    }
    void passes(int n) { passes(n, draw); }
    // Move, press and release each get a pass, since Dear ImGui tells a click from the button's
    // change between frames. The body therefore runs three times.
    void click(ImVec2 at, const std::function<void()>& body) {
        driver.move_mouse(at);
        passes(1, body);
        driver.press();
        passes(1, body);
        driver.release();
        passes(1, body);
    }

    // Searches by part because Dear ImGui builds a child window's name from its parent's name, its
    // label and an id. Gives null until a pass has drawn the window.
    static ImGuiWindow* window_named(std::string_view part) {
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(window->Name).find(part) != std::string_view::npos) return window;
        }
        return nullptr;
    }
    ImGuiWindow* strip() const {
        ImGuiWindow* window = window_named("##strip_scroll");
        EXPECT_NE(window, nullptr);
        return window;
    }
    float strip_scroll() const { return strip()->Scroll.x; }
    // Takes a point along the content, 45 below the strip's top, to the screen: at scroll 3080,
    // content 3401 is 321 from the left edge.
    ImVec2 strip_point(float content_x) const {
        const ImRect inner = strip()->InnerRect;
        return ImVec2(inner.Min.x + content_x - strip()->Scroll.x, inner.Min.y + 45);
    }
};

TEST_F(StripPage, CentresTheOpenFileOnceAndNotAnotherTabsFile) {
    view.set_items(strip_items(30));
    open_file = view.items()[20].path;
    passes(3);
    // Tile 20 spans 3400..3560; its centre sits in the middle of the 800 points.
    EXPECT_NEAR(strip_scroll(), 20 * 170 + 80 - 400, 1);
    EXPECT_EQ(driver.drawn().colour_at(strip_point(20 * 170 + 1)), (Color{76, 183, 130, 255}))
        << "the open file's green outline";

    // Scrolled by hand: the same open file does not pull it back.
    ImGui::SetScrollX(strip(), 100);
    passes(3);
    EXPECT_NEAR(strip_scroll(), 100, 1);

    // A file of another tab: nothing to centre.
    open_file = "/media/Clips/2024-03/clip_2024-03-05_18-05-07.mp4";
    passes(3);
    EXPECT_NEAR(strip_scroll(), 100, 1);
}

TEST_F(StripPage, RightButtonScrollsFourFifthsOfTheWidth) {
    view.set_items(strip_items(30));
    open_file = "/elsewhere.mp4";
    passes(2);
    // Thumbnails are asked only for the tiles within one width of the visible part.
    EXPECT_EQ(view.requested().size(), 10u);
    EXPECT_FALSE(view.requested().contains(view.items()[10].path));
    const ImRect inner = strip()->InnerRect;
    const ImVec2 right_button(inner.Max.x - 22, (inner.Min.y + inner.Max.y) / 2);
    // Gathered over the click's three passes because each pass replaces last.
    bool wanted_pass = false;
    click(right_button, [&] {
        draw();
        wanted_pass = wanted_pass || last.wants_pass;
    });
    EXPECT_TRUE(wanted_pass) << "the scroll is applied in a pass asked for at once";
    EXPECT_FALSE(last.clicked.has_value()) << "the button is not the tile under it";
    passes(2);
    EXPECT_NEAR(strip_scroll(), 640, 1);
    const StripButtons shown = strip_buttons(strip_scroll(), 800, strip_content_width(30));
    EXPECT_TRUE(shown.left);
}

TEST_F(StripPage, ClickOpensAnotherTileButNotTheOpenOne) {
    view.set_items(strip_items(5));
    open_file = view.items()[0].path;
    passes(2);
    std::optional<fs::path> clicked;
    const auto record = [&] {
        draw();
        if (last.clicked) clicked = last.clicked;
    };
    click(strip_point(170 + 80), record);
    EXPECT_EQ(clicked, view.items()[1].path);
    // Cleared so the first click's path cannot pass for an answer to the second.
    clicked.reset();
    click(strip_point(80), record);
    EXPECT_FALSE(clicked.has_value());
}

TEST_F(StripPage, WheelOverAGapScrollsTheStripNotThePage) {
    view.set_items(strip_items(30));
    open_file = "/elsewhere.mp4";
    passes(2);
    ImGuiWindow* page = window_named("##page");
    ASSERT_NE(page, nullptr);

    // The gap between the first two tiles.
    driver.move_mouse(strip_point(165));
    passes(2);
    // Dear ImGui clears the wheel at the end of a frame, so this counts for one pass only; the
    // passes after it let the scroll settle.
    ImGui::GetIO().MouseWheel = -1;  // one notch down
    passes(1);
    passes(2);
    EXPECT_NEAR(strip_scroll(), 170, 1);
    EXPECT_EQ(page->Scroll.y, 0) << "the page did not move";

    // The same notch below the strip scrolls the page.
    driver.move_mouse(ImVec2(400, 500));
    passes(2);
    ImGui::GetIO().MouseWheel = -1;
    passes(1);
    passes(1);
    EXPECT_GT(page->Scroll.y, 0);
    EXPECT_NEAR(strip_scroll(), 170, 1);
}

}  // namespace
}  // namespace kestrava
