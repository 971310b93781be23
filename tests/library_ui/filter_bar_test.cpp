/*
 * Drives the gallery's filter header through a frame driver and checks both what it logs and what
 * it writes back. Every test keeps the chosen date, game and search text in a Bar, and the header
 * edits those same variables on each pass. Clicks and typed text need passes to take effect, so
 * the Bar's drawer goes along with every such driver call, and a last pass often runs before the
 * widgets are read.
 */
#include "gallery/filter_bar.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "theme/palette.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

// The drawer captures this, so a Bar has to stay in place for as long as its drawer is in use.
struct Bar {
    DateFilter date = DateFilter::All;
    std::string game;
    std::string search;
    std::vector<std::string> games;
    std::string search_seen;  // the search text right after the header in the pass

    std::function<void()> drawer() {
        return [this] {
            gallery_filter_header(date, game, search, games);
            search_seen = search;
        };
    }
};

TEST(FilterBar, SixChipsAndTheChosenOneStays) {
    Bar bar;
    FrameDriver driver;
    driver.frame(bar.drawer());
    const auto chips = driver.items(WidgetKind::DateChip);
    ASSERT_EQ(chips.size(), 6u);
    const char* labels[] = {"Все", "Сегодня", "Вчера", "7 дней", "30 дней", "Избранное"};
    for (std::size_t i = 0; i < chips.size(); ++i) {
        EXPECT_EQ(chips[i].label, labels[i]);
        EXPECT_FLOAT_EQ(chips[i].max.y - chips[i].min.y, 32);
        if (i > 0) {
            EXPECT_FLOAT_EQ(chips[i].min.x - chips[i - 1].max.x, 6);
        }
    }
    // Both chips are sampled at the same offset from their corner, so only the selection can make
    // the colours differ: the date starts at All, which is chip 0.
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(chips[0].min.x + 16, chips[0].min.y + 4)),
              theme_color(6));
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(chips[2].min.x + 16, chips[2].min.y + 4)),
              theme_color(2));

    driver.click("Вчера", bar.drawer());
    EXPECT_EQ(bar.date, DateFilter::Yesterday);
    // A second click on the chosen chip must not switch it off and fall back to All.
    driver.click("Вчера", bar.drawer());
    EXPECT_EQ(bar.date, DateFilter::Yesterday);
    EXPECT_EQ(driver.item("Вчера").state & item_state::kOn, item_state::kOn);
    driver.click("Избранное", bar.drawer());
    EXPECT_EQ(bar.date, DateFilter::Favourites);
}

TEST(FilterBar, SearchClearButtonComesWithTextAndEmptiesItAtOnce) {
    Bar bar;
    FrameDriver driver;
    driver.frame(bar.drawer());
    EXPECT_EQ(driver.find_item("search_clear"), nullptr);
    const LoggedItem field = driver.item("search");
    EXPECT_FLOAT_EQ(field.max.x - field.min.x, 220);

    // The click gives the field the keyboard focus; without it the typed text would go nowhere.
    driver.click("search", bar.drawer());
    driver.type("cave run", bar.drawer());
    EXPECT_EQ(bar.search, "cave run");
    driver.frame(bar.drawer());
    const LoggedItem clear = driver.item("search_clear");
    EXPECT_FLOAT_EQ(clear.max.x - clear.min.x, 22);
    // The button is 22 wide and centred 16 from the field's right edge, which leaves 16 - 11 = 5
    // between the two edges.
    EXPECT_NEAR(clear.centre().x, field.max.x - 16, 0.5);
    EXPECT_NEAR(clear.centre().y, field.centre().y, 0.5);

    // A click while the field is still being edited.
    driver.move_mouse(clear.centre());
    driver.frame(bar.drawer());
    driver.press();
    driver.frame(bar.drawer());
    driver.release();
    driver.frame(bar.drawer());
    EXPECT_EQ(bar.search, "");
    // Read right after the header returned, so whatever is drawn later in the same pass already
    // filters by the empty text.
    EXPECT_EQ(bar.search_seen, "");
    driver.frame(bar.drawer());
    // An ImGui text field being edited holds its own copy of the text; one more pass shows that
    // the copy does not bring the old text back.
    EXPECT_EQ(bar.search, "");
    EXPECT_EQ(driver.find_item("search_clear"), nullptr);
}

TEST(FilterBar, GameFilterShowsOnlyWithGamesOrAChoice) {
    Bar bar;
    FrameDriver driver;
    driver.frame(bar.drawer());
    EXPECT_EQ(driver.find_item("game_filter"), nullptr);

    bar.games = {"Cave Run", "Северный ветер"};
    driver.frame(bar.drawer());
    ASSERT_NE(driver.find_item("game_filter"), nullptr);
    EXPECT_TRUE(driver.drawn().has_text("Все игры"));
    EXPECT_LT(driver.item("game_filter").max.x, driver.item("search").min.x);
    driver.click("game_filter", bar.drawer());
    driver.frame(bar.drawer());  // a list shows from its second pass
    driver.click("Северный ветер", bar.drawer());
    EXPECT_EQ(bar.game, "Северный ветер");
    driver.frame(bar.drawer());
    ASSERT_NE(driver.find_item("game_clear"), nullptr);

    // The games went away while one is chosen: the box stays, its list has "Все игры" only.
    bar.games.clear();
    driver.frame(bar.drawer());
    driver.click("game_filter", bar.drawer());
    driver.frame(bar.drawer());
    const auto entries = driver.items(WidgetKind::ComboEntry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "Все игры");
    driver.click("Все игры", bar.drawer());
    EXPECT_EQ(bar.game, "");

    // With no games listed, only the choice keeps the box on screen, so clearing it removes the
    // whole filter along with its button.
    bar.game = "Cave Run";
    driver.frame(bar.drawer());
    driver.click("game_clear", bar.drawer());
    EXPECT_EQ(bar.game, "");
    driver.frame(bar.drawer());
    EXPECT_EQ(driver.find_item("game_clear"), nullptr);
    EXPECT_EQ(driver.find_item("game_filter"), nullptr);
}

}  // namespace
}  // namespace kestrava::test
