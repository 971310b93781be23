/*
 * Draws the whole gallery grid in a page of the frame driver and judges it by the logged tiles,
 * the drawn texts and colours, and the files the view was asked for. The usual path is a
 * GalleryView filled with made-up items, one or more passes, then a look at the action a click
 * left behind. The view lives on between passes, so later tests also check that nothing it
 * remembers goes stale. Another test compares a short list with a very long one to show that the
 * drawing work does not grow with the item count.
 */
#include "gallery/gallery_grid.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "library_ui/grid_support.h"
#include "theme/palette.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

std::vector<LoggedItem> tiles(const FrameDriver& driver) {
    return driver.items(WidgetKind::LibraryTile);
}

// ImGui hands out the draw data of the current context, so the driver's own context is made
// current first. The total counts all vertices of the last pass and so measures how much was
// drawn.
int vertex_count(const FrameDriver& driver) {
    ImGui::SetCurrentContext(driver.context());
    return ImGui::GetDrawData()->TotalVtxCount;
}

TEST(GalleryGrid, HeadingsCountsAndTilesOfThreeColumns) {
    std::vector<LibraryItem> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(grid_item("t" + std::to_string(i) + ".mp4", kToday, "12.03.2025"));
    }
    items.push_back(grid_item("y.mp4", kToday - 1, "11.03.2025"));
    items.push_back(grid_item("o.mp4", kToday - 7, "05.03.2025"));
    GalleryView view = view_of(items);
    std::optional<TileAction> action;
    // The page is 950 high instead of the default 600 so that all three groups fit: each takes a
    // heading of 44, a tile of 231 and a gap of 16, together 3 × 291 = 873.
    FrameDriver driver({.display = {1280, 1000}});
    driver.frame([&] { grid_in_page(view, action, {}, {}, 1000, 950); });

    const DrawProbe& drawn = driver.drawn();
    for (const char* heading : {"Сегодня", "Вчера", "5 марта 2025"}) {
        std::size_t headings = 0;
        // The text size tells headings from the filter chips, which carry the same words "Сегодня"
        // and "Вчера".
        for (const DrawnText& text : drawn.texts()) {
            if (text.utf8 == heading && text.size == 17) ++headings;
        }
        EXPECT_EQ(headings, 1u) << heading;
    }
    EXPECT_TRUE(drawn.has_text("3 шт."));
    const auto logged = tiles(driver);
    ASSERT_EQ(logged.size(), 5u);
    // 3 columns at 1000: 322 wide, 181 + 50 high, 16 apart; the heading row is 44.
    EXPECT_FLOAT_EQ(logged[0].max.x - logged[0].min.x, 322);
    EXPECT_FLOAT_EQ(logged[0].max.y - logged[0].min.y, 231);
    EXPECT_FLOAT_EQ(logged[1].min.x - logged[0].max.x, 16);
    EXPECT_FLOAT_EQ(logged[1].min.y, logged[0].min.y);
    // Next group: the row gap, then its heading row.
    EXPECT_FLOAT_EQ(logged[3].min.y - logged[0].max.y, 16 + 44);
    EXPECT_FLOAT_EQ(logged[3].min.x, logged[0].min.x);
    // No texture yet: the placeholder fill behind the camera.
    EXPECT_EQ(drawn.colour_at(ImVec2(logged[0].min.x + 20, logged[0].min.y + 20)), theme_color(2));
    // Every laid-out tile was asked for.
    EXPECT_EQ(view.requested().size(), 5u);
    // Drawing alone, without a click, must not produce an action.
    EXPECT_FALSE(action.has_value());
}

TEST(GalleryGrid, TitlesFitOrAreCut) {
    std::string long_title;
    for (int i = 0; i < 60; ++i) long_title += "ж";
    std::string cut;
    // The limit is 40 characters, not bytes: "ж" takes two bytes in UTF-8, so a cut by bytes would
    // leave only 20 of them.
    for (int i = 0; i < 40; ++i) cut += "ж";
    GalleryView view = view_of({grid_item("a.mp4", kToday, "12.03.2025", "Короткий", "Cave Run"),
                                grid_item("b.mp4", kToday, "12.03.2025", long_title),
                                grid_item("c.mp4", kToday - 7, "05.03.2025")});
    std::optional<TileAction> action;
    FrameDriver driver;
    driver.frame([&] { grid_in_page(view, action); });
    const DrawProbe& drawn = driver.drawn();
    const auto a = driver.item("a.mp4");
    const auto title = drawn.find_text("Короткий");
    ASSERT_TRUE(title.has_value());
    EXPECT_NEAR(title->box.Min.x, a.min.x + 2, 1.5);
    // With a title of its own, the tile moves the date label into the meta line, between the game
    // and the size.
    EXPECT_TRUE(drawn.has_text("Cave Run · Сегодня, 10:00 · 4 МБ"));
    EXPECT_TRUE(drawn.has_text(cut + "…"));
    EXPECT_FALSE(drawn.has_text(long_title));
    // No title: the label stands in, and the meta line leaves it out.
    EXPECT_TRUE(drawn.has_text("05.03.2025, 10:00"));
    // This item has neither a title nor a game, so the size is all that remains for its meta line.
    EXPECT_TRUE(drawn.has_text("4 МБ"));
}

TEST(GalleryGrid, StarClickTogglesAndTileClickOpens) {
    GalleryView view = view_of(
        {grid_item("a.mp4", kToday, "12.03.2025"), grid_item("b.mp4", kToday, "12.03.2025")});
    // The second tile is the target, so an action that wrongly named the first one would be
    // noticed.
    const std::filesystem::path b = view.items()[1].path;
    std::optional<TileAction> action;
    FrameDriver driver;
    const auto draw = [&] { grid_in_page(view, action); };
    driver.frame(draw);
    // The star of an unstarred tile shows only while the tile is hovered.
    const LoggedItem star = driver.items(WidgetKind::StarArea).at(1);
    EXPECT_NE(driver.drawn().colour_at(star.centre()).r, 0);

    driver.click(star.centre(), draw);
    ASSERT_TRUE(action.has_value());
    // The star lies inside the tile, yet its click must count as ToggleStar and not as Open as
    // well.
    EXPECT_EQ(*action, (TileAction{TileAction::ToggleStar, b}));

    // grid_in_page writes the action only when there is one, so an old value would otherwise pass
    // for the result of the next click.
    action.reset();
    const LoggedItem tile = driver.item("b.mp4");
    // A point 10 above the tile's bottom lies in the 50-high strip under the picture: the tile
    // opens from there too, not only from its picture.
    driver.click(ImVec2(tile.centre().x, tile.max.y - 10), draw);
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(*action, (TileAction{TileAction::Open, b}));
}

// The star glyphs drawn (the 16-point icon), with their colours.
std::vector<Color> star_glyphs(const FrameDriver& driver) {
    std::vector<Color> colours;
    for (const DrawnText& text : driver.drawn().texts()) {
        // 16 × 1.15 is 18.4; the tolerance absorbs float rounding and still keeps out the headings
        // at 17.
        if (std::abs(text.size - 16 * 1.15F) < 0.1F) colours.push_back(text.colour);
    }
    return colours;
}

TEST(GalleryGrid, GoldStarWhenStarredElseOnlyWhileHovered) {
    LibraryItem starred = grid_item("a.mp4", kToday, "12.03.2025");
    starred.star = true;
    GalleryView view = view_of({starred, grid_item("b.mp4", kToday, "12.03.2025")});
    std::optional<TileAction> action;
    FrameDriver driver;
    const auto draw = [&] { grid_in_page(view, action); };
    driver.frame(draw);
    const Color gold{255, 200, 61, 255};
    EXPECT_EQ(star_glyphs(driver), std::vector<Color>{gold});

    driver.move_mouse(driver.item("b.mp4").centre());
    driver.frame(draw);
    // The glyphs come in tile order: the gold star of a.mp4 stays as it is, and b.mp4 adds a dim
    // one while the mouse is on the tile but not on its star.
    EXPECT_EQ(star_glyphs(driver), (std::vector<Color>{gold, Color{170, 170, 170, 170}}));
    driver.move_mouse(driver.items(WidgetKind::StarArea).at(1).centre());
    driver.frame(draw);
    // On the star area itself the same glyph turns fully white.
    EXPECT_EQ(star_glyphs(driver), (std::vector<Color>{gold, kWhite}));
    EXPECT_FALSE(action.has_value());
}

TEST(GalleryGrid, StarAreasOfHashNamesAreDistinct) {
    // The toolkit's text ids start over at "###": these two names would share one.
    GalleryView view = view_of({grid_item("a###same.mp4", kToday, "12.03.2025"),
                                grid_item("b###same.mp4", kToday, "12.03.2025")});
    std::optional<TileAction> action;
    FrameDriver driver;
    const auto draw = [&] { grid_in_page(view, action); };
    driver.frame(draw);
    const auto stars = driver.items(WidgetKind::StarArea);
    ASSERT_EQ(stars.size(), 2u);
    EXPECT_NE(stars[0].id, stars[1].id);
    EXPECT_NE(tiles(driver)[0].id, tiles(driver)[1].id);

    // Two widgets with one id would share their hover and press state in ImGui, so the click on
    // the second star also has to name the second file.
    driver.click(stars[1].centre(), draw);
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->path.filename(), "b###same.mp4");
}

TEST(GalleryGrid, NoMatchShowsTheTextAndAsksForNothing) {
    GalleryView view = view_of({grid_item("a.mp4", kToday - 7, "05.03.2025")});
    view.date_filter = DateFilter::Today;
    std::optional<TileAction> action;
    FrameDriver driver;
    driver.frame([&] { grid_in_page(view, action); });
    EXPECT_TRUE(driver.drawn().has_text(kNoMatchText));
    EXPECT_TRUE(tiles(driver).empty());
    // An item the filter drops is not asked for either, so hidden files cost no thumbnail work.
    EXPECT_TRUE(view.requested().empty());
    // The filter header is still there.
    EXPECT_NE(driver.find_item("Сегодня"), nullptr);
}

TEST(GalleryGrid, OnlyRowsNearTheScreenAreLaidOut) {
    struct Run {
        int vertices = 0;
        std::size_t on_screen = 0;
        std::size_t laid_out = 0;
        std::set<std::string> names;
    };
    const auto run = [](std::size_t count) {
        // The first pass is still unscrolled and asks for the top rows; a separate view takes
        // those requests, so they do not count in the comparison below.
        GalleryView warm_up = view_of(uniform_items(count));
        GalleryView view = view_of(uniform_items(count));
        std::optional<TileAction> action;
        FrameDriver driver;
        // The area takes its scroll in the second pass; the view sees only that one.
        const float scroll = 3000;
        driver.frame([&] { grid_in_page(warm_up, action, {}, scroll); });
        driver.frame([&] { grid_in_page(view, action, {}, scroll); });
        Run r;
        r.vertices = vertex_count(driver);
        r.on_screen = tiles(driver).size();
        r.laid_out = view.requested().size();
        for (const LoggedItem& t : tiles(driver)) r.names.insert(t.label);
        return r;
    };
    const Run small = run(100);
    const Run big = run(10'000);
    // Even the short list reaches well past the band: 100 items make 34 rows of 247, about 8400,
    // while the band ends near 3000 + 600 + 600 = 4200. Both lists therefore fill it alike, and
    // equal counts mean that the rest of the 10,000 items added nothing to the drawing.
    EXPECT_EQ(big.vertices, small.vertices);
    EXPECT_EQ(big.names, small.names);
    // Laid out (and asked for): the screen and one screen above and below it, about
    // 1800 / 247 rows of 3; only those on the screen itself are logged.
    EXPECT_EQ(big.laid_out, small.laid_out);
    // The limits are loose on purpose of the estimate: 1800 / 247 is a little over 7 rows, so 21
    // tiles are the least to expect, and rows cut by the band's edges add a few more.
    EXPECT_LE(big.laid_out, 60u);
    EXPECT_GE(big.laid_out, 21u);
    EXPECT_LT(big.on_screen, big.laid_out);
    // The rows above the band only took their space.
    EXPECT_EQ(big.names.count("replay_2025-03-12_10-00-00_00000.mp4"), 0u);
    // Item 36 opens row 12. Below one heading that row starts at 44 + 12 × 247 = 3008, so it is on
    // the screen at a scroll of 3000.
    EXPECT_EQ(big.names.count("replay_2025-03-12_10-00-00_00036.mp4"), 1u);
}

// The grid keeps its rows between passes; each change below must show in the very
// next pass of the same view.
TEST(GalleryGrid, TheNextPassShowsEachChange) {
    GalleryView view = view_of({grid_item("a.mp4", kToday, "12.03.2025", "", "Cave Run"),
                                grid_item("b.mp4", kToday, "12.03.2025", "закат"),
                                grid_item("c.mp4", kToday - 1, "11.03.2025")});
    float width = 1000;
    std::int64_t today = kToday;
    FrameDriver driver;
    // grid_in_page passes kToday each time, but here the day has to move, so the page is drawn by
    // hand. Width and day are captured by reference, and a step changes them for the next pass.
    const auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(16, 16));
        ImGui::BeginChild("page", ImVec2(width, 650), false, ImGuiWindowFlags_NoScrollbar);
        (void)gallery_grid(view, {}, today);
        ImGui::EndChild();
    };
    struct Shown {
        std::vector<std::string> names;
        float tile_width = 0;
        std::vector<std::string> headings;
    };
    // Runs exactly one pass and reads it; a second one would hide a change that shows a pass late.
    // Without tiles the width stays 0, which is what the steps with an empty grid expect.
    const auto shown = [&] {
        driver.frame(draw);
        Shown r;
        for (const LoggedItem& tile : tiles(driver)) {
            r.names.push_back(tile.label);
            r.tile_width = tile.max.x - tile.min.x;
        }
        for (const DrawnText& text : driver.drawn().texts()) {
            if (text.size == 17) r.headings.push_back(text.utf8);
        }
        return r;
    };
    using Names = std::vector<std::string>;
    // One change and what the next pass must show. The steps build on each other: filters, items
    // and width stay as the earlier steps left them, so their order matters.
    struct Step {
        const char* change;
        std::function<void()> apply;
        Names names;
        float tile_width;
        Names headings;
    };
    const Step steps[] = {
        {"first pass", [] {}, {"a.mp4", "b.mp4", "c.mp4"}, 322, {"Сегодня", "Вчера"}},
        {"items replaced",
         [&] {
             // Only b.mp4 stays from the first list. The "Cave Run" item leaves with it, so no
             // item has a game until a later step gives one.
             view.set_items({grid_item("b.mp4", kToday, "12.03.2025", "закат"),
                             grid_item("d.mp4", kToday - 1, "11.03.2025"),
                             grid_item("e.mp4", kToday - 1, "11.03.2025")});
         },
         {"b.mp4", "d.mp4", "e.mp4"},
         322,
         {"Сегодня", "Вчера"}},
        {"search typed", [&] { view.search = "зак"; }, {"b.mp4"}, 322, {"Сегодня"}},
        {"search cleared, game chosen",
         [&] {
             // The search has to go first: d.mp4 has no title and would not match "зак".
             view.search.clear();
             // The index is looked up when the step runs, after the items were replaced, so
             // items()[1] is d.mp4.
             view.update_item_meta(view.items()[1].path, Meta{"Cave Run", "", false});
             view.game_filter = "Cave Run";
         },
         {"d.mp4"},
         322,
         {"Вчера"}},
        {"favourites chip, nothing starred",
         [&] {
             // Without this the game filter would still apply, and the empty grid would prove
             // nothing about the favourites chip.
             view.game_filter.clear();
             view.date_filter = DateFilter::Favourites;
         },
         {},
         0,
         {}},
        {"a star given",
         [&] {
             // items()[2] is e.mp4; its star alone must bring it back while the favourites chip is
             // still on.
             view.update_item_meta(view.items()[2].path, Meta{"", "", true});
         },
         {"e.mp4"},
         322,
         {"Вчера"}},
        {"all chip, narrower",
         [&] {
             view.date_filter = DateFilter::All;
             // At 600 the rule gives (600 + 16) / 316, below 2, so the minimum of two columns
             // applies, each (600 - 16) / 2 = 292 wide.
             width = 600;
         },
         {"b.mp4", "d.mp4", "e.mp4"},
         292,
         {"Сегодня", "Вчера"}},
        {"a day later",
         [&] { today = kToday + 1; },
         {"b.mp4", "d.mp4", "e.mp4"},
         292,
         {"Вчера", "11 марта 2025"}},
        {"today chip", [&] { view.date_filter = DateFilter::Today; }, {}, 0, {}},
    };
    // Once the day has moved on, items of kToday stand under "Вчера" and those of the day before
    // under their date. The today chip then finds nothing, as no item belongs to the new day.
    for (const Step& step : steps) {
        step.apply();
        const Shown now = shown();
        EXPECT_EQ(now.names, step.names) << step.change;
        EXPECT_FLOAT_EQ(now.tile_width, step.tile_width) << step.change;
        EXPECT_EQ(now.headings, step.headings) << step.change;
    }
}

TEST(GalleryGrid, UploadedMarkOnlyWithALink) {
    GalleryView view = view_of(
        {grid_item("a.mp4", kToday, "12.03.2025"), grid_item("b.mp4", kToday, "12.03.2025")});
    std::optional<TileAction> action;
    const WatchLinkLookup lookup = [](const std::filesystem::path& path) {
        return path.filename() == "b.mp4" ? std::optional<std::string>("https://youtu.be/x")
                                          : std::nullopt;
    };
    FrameDriver driver;
    driver.frame([&] { grid_in_page(view, action, lookup); });
    const Color red{235, 87, 87, 255};
    const LoggedItem a = driver.item("a.mp4");
    const LoggedItem b = driver.item("b.mp4");
    // The same spot, 10 in from the top left corner, is sampled on both tiles, so the red can come
    // only from the link.
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(b.min.x + 10, b.min.y + 10)), red);
    EXPECT_NE(driver.drawn().colour_at(ImVec2(a.min.x + 10, a.min.y + 10)), red);
}

}  // namespace
}  // namespace kestrava::test
