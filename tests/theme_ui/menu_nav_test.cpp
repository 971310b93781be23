/*
 * Checks the context menu, navigation item, key chip and inline radio by drawing them and
 * comparing logged rectangles, text colours and sampled pixels with expected values. Where a table
 * row needs hover, the test draws once to find the item, moves the pointer to its centre and draws
 * again before reading the result. Fills are sampled close to an item's edge, away from its text,
 * and translucent ones are compared after blending with the window behind. The last test runs
 * through clickable widgets, the slider and the privacy combo among them, and checks the cursor
 * alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "theme/accent.h"
#include "theme/combo.h"
#include "theme/menu_pieces.h"
#include "theme/nav_and_keys.h"
#include "theme/palette.h"
#include "theme/slider.h"
#include "theme/text.h"
#include "theme_ui/overlay_checks.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"
#include "youtube/privacy_combo.h"

namespace kestrava::test {
namespace {

// Danger items use it twice: for the caption when idle, and for the fill under a white caption
// when hovered.
constexpr Color kRed{235, 87, 87, 255};

TEST(ContextMenu, WidthFitsTheWidestTextAndGaps) {
    struct Case {
        float widest;
        float width;
    };
    // The rule is the widest text plus 80 with a floor of 200: 150 gives 230, 120 lands exactly on
    // the floor and 121 passes it with 201.
    for (const Case& c :
         {Case{150, 230}, Case{100, 200}, Case{120, 200}, Case{121, 201}, Case{0, 200}}) {
        EXPECT_FLOAT_EQ(context_menu_width_for(c.widest), c.width) << c.widest;
    }

    FrameDriver driver;
    driver.frame([] {
        EXPECT_FLOAT_EQ(context_menu_width({}), 200);
        EXPECT_FLOAT_EQ(context_menu_width(std::vector<std::string_view>{"Открыть", "ok"}), 200);
        const std::string_view long_text = "Показать в папке вместе со всеми соседними файлами";
        const float widest = text_size(Family::Regular, 15, long_text).x;
        // Above 150 the result is over 230, clear of the 200 floor, so the next check depends on
        // the text and not on the minimum.
        ASSERT_GT(widest, 150);
        EXPECT_FLOAT_EQ(
            context_menu_width(std::vector<std::string_view>{"Открыть", long_text, "Удалить"}),
            widest + 80);
    });
}

TEST(ContextMenu, ItemColoursIdleAndHovered) {
    struct Case {
        bool danger;
        bool hovered;
        Color text;
        bool filled;  // a fill behind the row
        Color fill;   // when filled
    };
    const Color accent = accent_color();
    const Color body = theme_color(10);
    const Case cases[] = {
        {true, false, kRed, false, {}},
        {true, true, kWhite, true, kRed},
        {false, false, body, false, {}},
        {false, true, kWhite, true, accent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "danger " << c.danger << " hovered " << c.hovered);
        FrameDriver driver;
        const auto draw = [&] {
            in_column(240, [&] { context_menu_item(Icon::Trash, "Удалить", c.danger); });
        };
        driver.frame(draw);
        const LoggedItem row = driver.item("Удалить");
        EXPECT_FLOAT_EQ(row.max.x - row.min.x, 240);
        EXPECT_FLOAT_EQ(row.max.y - row.min.y, 34);
        // Three points in from the left, while the caption starts about 10 points in, so the
        // sample hits the row's background and not a letter.
        const ImVec2 edge(row.min.x + 3, row.centre().y);
        const Color idle = driver.drawn().colour_at(edge);
        if (c.hovered) {
            driver.move_mouse(row.centre());
            driver.frame(draw);
        }
        const auto text = driver.drawn().find_text("Удалить");
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(near_colour(text->colour, c.text));
        EXPECT_TRUE(near_colour(driver.drawn().colour_at(edge), c.filled ? c.fill : idle));
        EXPECT_NEAR(text->box.Min.x, row.min.x + 10, 2);
    }
}

TEST(ContextMenu, SeparatorAndRule) {
    FrameDriver driver;
    ImVec2 separator_min;
    ImVec2 rule_min;
    driver.frame([&] {
        in_column(240, [&] {
            separator_min = ImGui::GetCursorScreenPos();
            context_menu_separator();
            rule_min = ImGui::GetCursorScreenPos();
            horizontal_rule();
        });
    });
    const Color stroke = theme_color(8);
    const DrawProbe& drawn = driver.drawn();
    EXPECT_EQ(rule_min.y - separator_min.y, 9 + 8);
    // The separator's line runs 4.5 points down and is inset: it is present in the middle but
    // absent 3 points from the left. The rule spans the whole column, from 0.5 to 239.5, and is
    // thin enough that 1.5 points down is clear again.
    EXPECT_TRUE(near_colour(drawn.colour_at(ImVec2(separator_min.x + 120, separator_min.y + 4.5f)),
                            stroke));
    EXPECT_FALSE(
        near_colour(drawn.colour_at(ImVec2(separator_min.x + 3, separator_min.y + 4.5f)), stroke));
    EXPECT_TRUE(near_colour(drawn.colour_at(ImVec2(rule_min.x + 0.5f, rule_min.y + 0.5f)), stroke));
    EXPECT_TRUE(
        near_colour(drawn.colour_at(ImVec2(rule_min.x + 239.5f, rule_min.y + 0.5f)), stroke));
    EXPECT_FALSE(near_colour(drawn.colour_at(ImVec2(rule_min.x + 120, rule_min.y + 1.5f)), stroke));
}

TEST(NavItem, BackgroundFollowsSelectionBeforeHover) {
    struct Case {
        bool selected;
        bool hovered;
        std::uint8_t alpha;  // of the white over the window
        Color text;
    };
    // Selection wins: a selected item keeps alpha 14 when hovered and does not take the 7 of plain
    // hover. Over a window channel of 20, alpha 14 gives 20 + 235 × 14 / 255, about 33.
    const Case cases[] = {
        {false, false, 0, theme_color(11)},
        {false, true, 7, theme_color(13)},
        {true, false, 14, theme_color(13)},
        {true, true, 14, theme_color(13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selected " << c.selected << " hovered " << c.hovered);
        FrameDriver driver;
        Interaction result;
        const auto draw = [&] {
            in_column(220, [&] { result = nav_item(c.selected, Icon::GearSix, "Настройки"); });
        };
        driver.frame(draw);
        const LoggedItem item = driver.item("Настройки");
        EXPECT_FLOAT_EQ(item.max.y - item.min.y, 30);
        // Taken 4 points below the item, so it is the bare window that the translucent white is
        // blended over.
        const Color window = driver.drawn().colour_at(ImVec2(item.min.x + 3, item.max.y + 4));
        if (c.hovered) {
            driver.move_mouse(item.centre());
            driver.frame(draw);
        }
        EXPECT_EQ(result.hovered, c.hovered);
        const Color fill = driver.drawn().colour_at(ImVec2(item.min.x + 3, item.centre().y));
        EXPECT_TRUE(near_colour(fill, over(white_alpha(c.alpha), window)));
        const auto text = driver.drawn().find_text("Настройки");
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(near_colour(text->colour, c.text));
        EXPECT_NEAR(text->box.Min.x, item.min.x + 34, 2);
    }
}

TEST(KeyChip, CapsPromptAndEmpty) {
    FrameDriver driver;
    const std::vector<std::string> keys{"Ctrl", "Shift", "F10"};
    driver.frame([&] {
        key_chip(240, {}, std::nullopt);
        key_chip(240, keys, std::nullopt);
        key_chip(240, {}, "Нажмите клавиши…");
    });
    const auto chips = driver.items(WidgetKind::KeyChip);
    ASSERT_EQ(chips.size(), 3u);
    for (const LoggedItem& chip : chips) {
        EXPECT_FLOAT_EQ(chip.max.x - chip.min.x, 240);
        EXPECT_GE(chip.max.y - chip.min.y, 40);
    }
    // The label joins the keys with plus signs, though each key is drawn as a text of its own.
    EXPECT_EQ(chips[1].label, "Ctrl+Shift+F10");
    const DrawProbe& drawn = driver.drawn();
    // Starts at the chip's left edge and moves to each key's right end, so the check demands that
    // the keys come in order with more than 10 points before each one. That gap leaves room for
    // the cap, whose fill is sampled 6 points left of the text.
    float previous_right = chips[1].min.x;
    for (const std::string& key : keys) {
        const auto text = drawn.find_text(key);
        ASSERT_TRUE(text.has_value()) << key;
        EXPECT_TRUE(near_colour(text->colour, theme_color(13)));
        EXPECT_GT(text->box.Min.x, previous_right + 10);
        EXPECT_TRUE(near_colour(drawn.colour_at(ImVec2(text->box.Min.x - 6, chips[1].centre().y)),
                                theme_color(7)))
            << key << ": on its cap";
        previous_right = text->box.Max.x;
    }
    const auto prompt = drawn.find_text("Нажмите клавиши…");
    ASSERT_TRUE(prompt.has_value());
    EXPECT_TRUE(near_colour(prompt->colour, theme_color(11)));
    EXPECT_TRUE(near_colour(drawn.colour_at(ImVec2(chips[0].min.x + 5, chips[0].centre().y)),
                            theme_color(2)));
}

// The choice is never updated from the clicks, so the second option stays unselected after its
// click. The single report therefore comes from the click itself; the extra frame at the end would
// add another if being unselected were enough.
TEST(InlineRadio, OnlyAnotherOptionReportsAClickOnce) {
    FrameDriver driver;
    std::string choice = "unlisted";
    std::vector<std::string> reported;
    const auto draw = [&] {
        if (inline_radio(choice == "unlisted", "По ссылке")) reported.push_back("unlisted");
        ImGui::SameLine();
        if (inline_radio(choice == "public", "Открытый")) reported.push_back("public");
    };
    driver.frame(draw);
    const LoggedItem first = driver.item("По ссылке");
    EXPECT_FLOAT_EQ(first.max.y - first.min.y, 30);
    EXPECT_NEAR(first.max.x - first.min.x, text_size(Family::Regular, 16, "По ссылке").x + 32,
                0.01);

    driver.click("По ссылке", draw);
    EXPECT_TRUE(reported.empty()) << "the selected option";
    driver.click("Открытый", draw);
    ASSERT_EQ(reported, std::vector<std::string>{"public"});
    driver.frame(draw);
    EXPECT_EQ(reported.size(), 1u);
}

TEST(ChoiceWidgets, HandCursorOverEachClickableWidget) {
    struct Case {
        const char* label;
        std::function<void()> draw;
        bool open_first = false;  // an entry of an open combo list
    };
    // Declared outside the table because the slider's callback keeps a reference to it and runs in
    // the loop below.
    double value = 100;
    const std::vector<Case> cases = {
        {"value",
         [&] {
             in_column(300, [&] { value_slider(value, {60, 14400, 60, false}, {}, "value"); });
         }},
        {"Библиотека", [] { nav_item(false, Icon::SquaresFour, "Библиотека"); }},
        {"Удалить", [] { context_menu_item(Icon::Trash, "Удалить", true); }},
        {"Открытый", [] { inline_radio(false, "Открытый"); }},
        {"yt_privacy", [] { privacy_combo("yt_privacy", "public", 130); }},
        {"Приватный", [] { privacy_combo("yt_privacy", "public", 130); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FrameDriver driver;
        driver.frame(c.draw);
        // An entry can be looked up only while its list is open, so the box is clicked and drawn
        // once more first.
        if (c.open_first) {
            driver.click("yt_privacy", c.draw);
            driver.frame(c.draw);
        }
        driver.move_mouse(driver.item(c.label).centre());
        driver.frame(c.draw);
        EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
        // Moves the pointer far from the widget: the arrow has to come back, which shows that the
        // hand depends on hover and does not stick.
        driver.move_mouse(ImVec2(1200, 700));
        driver.frame(c.draw);
        EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Arrow);
    }
}

}  // namespace
}  // namespace kestrava::test
