/*
 * Drives the themed combo box, its drop-down list and the privacy combo through whole frames, then
 * reads the logged items, pixels and windows back. The usual path is to draw once to learn where
 * the box is, click it, draw again so that the entries are present, and only then look up or click
 * one. MicCombo holds the chosen name across those frames. The tests that stack a card on a
 * backdrop use the raw frame and click helpers; the others use the driver's own. Each test builds
 * its own driver, so no open list passes from one to another.
 */
#include "theme/combo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "theme/nav_and_keys.h"
#include "theme/overlay.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme_ui/overlay_checks.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"
#include "youtube/privacy_combo.h"

namespace kestrava::test {
namespace {

// In an ImGui label ## starts a hidden id part, and %s is a directive in its format strings. A
// name with both shows whether outside text is passed through as plain data.
constexpr const char* kOddName = "Mic ## 2 %s";

// Counts exact matches, so a name cut at ## would not be counted.
std::size_t count_texts(const DrawProbe& drawn, std::string_view text) {
    const auto texts = drawn.texts();
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const DrawnText& t) { return t.utf8 == text; }));
}

struct MicCombo {
    std::string chosen = kOddName;
    void operator()() {
        themed_combo("mic", chosen, 220, [this] {
            for (const char* name : {kOddName, "Другой"}) {
                if (combo_entry(name, chosen == name)) chosen = name;
            }
        });
    }
};

// Brightness of the chevron's pixels just below and just above its centre.
std::pair<int, int> chevron_below_above(const DrawProbe& drawn, const LoggedItem& combo) {
    // The chevron's centre lies half the box's height in from the right edge: in a 30-high box, 15
    // points.
    const float height = combo.max.y - combo.min.y;
    const ImVec2 c(combo.max.x - height / 2, combo.centre().y);
    int below = 0;
    int above = 0;
    // Two samples on each side of the centre are summed. A chevron pointing down has its tip
    // below, so the lower samples are the brighter ones, and the other way round when it points
    // up.
    for (float dy : {1.5f, 2.5f}) {
        below += brightness(drawn.colour_at(ImVec2(c.x - 0.5f, c.y + dy)));
        above += brightness(drawn.colour_at(ImVec2(c.x - 0.5f, c.y - dy)));
    }
    return {below, above};
}

TEST(Combo, ChevronPointsDownClosedAndUpOpen) {
    FrameDriver driver;
    MicCombo combo;
    const auto draw = [&] { combo(); };
    driver.frame(draw);
    const LoggedItem closed = driver.item("mic");
    EXPECT_EQ(closed.state & item_state::kOn, 0);
    EXPECT_FLOAT_EQ(closed.max.x - closed.min.x, 220);
    auto [below, above] = chevron_below_above(driver.drawn(), closed);
    EXPECT_GT(below, above + 60) << "closed: the tip is below the centre";

    driver.click("mic", draw);
    const LoggedItem open = driver.item("mic");
    EXPECT_NE(open.state & item_state::kOn, 0);
    std::tie(below, above) = chevron_below_above(driver.drawn(), open);
    EXPECT_GT(above, below + 60) << "open: the tip is above the centre";
}

TEST(Combo, OutsideTextIsShownWholeInPreviewAndEntry) {
    FrameDriver driver;
    MicCombo combo;
    const auto draw = [&] { combo(); };
    driver.frame(draw);
    EXPECT_EQ(count_texts(driver.drawn(), kOddName), 1u);

    driver.click("mic", draw);
    driver.frame(draw);  // a list shows from its second pass
    EXPECT_EQ(count_texts(driver.drawn(), kOddName), 2u) << "preview and entry";
    ASSERT_NE(driver.find_item(kOddName), nullptr);
    EXPECT_EQ(driver.item(kOddName).kind, WidgetKind::ComboEntry);

    driver.click("Другой", draw);
    driver.frame(draw);
    EXPECT_EQ(combo.chosen, "Другой");
    // The name is still drawn as the preview, but the box is logged as mic, so a null here means
    // the entry is gone.
    EXPECT_EQ(driver.find_item("Другой"), nullptr) << "a chosen entry closes the list";
    driver.click("mic", draw);
    driver.frame(draw);
    driver.click(kOddName, draw);
    EXPECT_EQ(combo.chosen, kOddName);
}

TEST(Combo, ListOpensWithTheMenuMarginsAboveTheCard) {
    FrameDriver driver;
    MicCombo combo;
    const auto draw = [&] {
        modal_backdrop();
        card_window([&] { combo(); });
    };
    driver.frame_raw(draw);
    click_raw(driver, driver.item("mic").centre(), draw);
    driver.frame_raw(draw);
    const LoggedItem frame = driver.item("mic");
    const LoggedItem first = driver.item(kOddName);
    const LoggedItem second = driver.item("Другой");
    // Entries sense the spacing between them, 2 high.
    const float line = text_size(Family::Regular, 13.5f, "Ж").y;
    // Height and step are the same, the line plus 2, so neighbouring entries touch and no gap
    // between them ignores the pointer.
    EXPECT_NEAR(first.max.y - first.min.y, line + 2, 0.01);
    // (the layout rounds positions down to whole points)
    EXPECT_NEAR(second.min.y - first.min.y, line + 2, 0.51);

    ImGuiWindow* list = ImGui::FindWindowByName(first.window.c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->WindowPadding.x, 6);
    EXPECT_FLOAT_EQ(list->WindowPadding.y, 6);
    EXPECT_FLOAT_EQ(list->Pos.x, frame.min.x);
    EXPECT_GE(list->Size.x, 220);

    // The list is drawn above the card, which is above the backdrop.
    EXPECT_LT(display_order("##modal_backdrop_0"), display_order("##test_card"));
    EXPECT_LT(display_order("##test_card"), display_order(first.window.c_str()));
}

TEST(Combo, LongListIsAtMost320High) {
    FrameDriver driver;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("Устройство " + std::to_string(i));
    const auto draw = [&] {
        themed_combo("many", names[0], 200, [&] {
            for (const std::string& name : names) combo_entry(name, false);
        });
    };
    driver.frame(draw);
    driver.click("many", draw);
    driver.frame(draw);
    const LoggedItem entry = driver.item(names[0]);
    ImGuiWindow* list = ImGui::FindWindowByName(entry.window.c_str());
    ASSERT_NE(list, nullptr);
    // Forty entries of 13.5-point text need at least 540 points, so the limit must take effect;
    // the lower bound then checks that the list uses the height it is allowed.
    EXPECT_LE(list->Size.y, 320);
    EXPECT_GT(list->Size.y, 300);
}

TEST(Combo, ClickOutsideAnOpenListClosesOnlyTheList) {
    // What the click outside lands on: the backdrop, or an entry of the card beside
    // the combo box.
    for (const bool on_backdrop : {true, false}) {
        SCOPED_TRACE(on_backdrop ? "on the backdrop" : "on the card beside the box");
        FrameDriver driver;
        MicCombo combo;
        int clicks = 0;
        const auto draw = [&] {
            // The widget call stands first in the condition because && stops at a false left side:
            // with the flag first, the backdrop would not be drawn in the other case. The same
            // goes for nav_item below.
            if (modal_backdrop() && on_backdrop) ++clicks;
            card_window(
                [&] {
                    combo();
                    ImGui::SameLine();
                    if (nav_item(false, Icon::Info, "Рядом").clicked && !on_backdrop) ++clicks;
                },
                ImVec2(460, 200));
        };
        driver.frame_raw(draw);
        const ImVec2 outside = on_backdrop ? ImVec2(40, 40) : driver.item("Рядом").centre();
        click_raw(driver, driver.item("mic").centre(), draw);
        driver.frame_raw(draw);
        ASSERT_NE(driver.item("mic").state & item_state::kOn, 0);

        // The first click outside closes the list and is used up by that; the same click repeated
        // afterwards reaches its target.
        click_raw(driver, outside, draw);
        driver.frame_raw(draw);
        EXPECT_EQ(driver.item("mic").state & item_state::kOn, 0) << "the list closed";
        EXPECT_EQ(clicks, 0) << "the click went no further";
        EXPECT_EQ(combo.chosen, kOddName);

        click_raw(driver, outside, draw);
        EXPECT_EQ(clicks, 1) << "with the list closed, the next click does";
    }
}

TEST(Combo, PrivacyComboGivesOnlyAChange) {
    struct Case {
        const char* current;
        const char* shown;
        const char* pick;
        std::optional<std::string> expected;
    };
    // An unknown value such as secret is shown as the unlisted option, yet picking that option
    // counts as a change and gives unlisted. Picking the option that is already current gives
    // nothing.
    const Case cases[] = {
        {"unlisted", "По ссылке", "Открытый", "public"},
        {"public", "Открытый", "Приватный", "private"},
        {"private", "Приватный", "Приватный", std::nullopt},
        {"secret", "По ссылке", "По ссылке", "unlisted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        FrameDriver driver;
        std::vector<std::optional<std::string>> results;
        const auto draw = [&] {
            results.push_back(privacy_combo("confirm_privacy", c.current, 140));
        };
        driver.frame(draw);
        EXPECT_TRUE(driver.drawn().has_text(c.shown));
        driver.click("confirm_privacy", draw);
        driver.frame(draw);
        // Each pass adds a result, so those from opening the list are dropped first. The current
        // value is not updated after the pick, so exactly one change means that the click itself
        // is reported, not a lasting difference from the current value.
        results.clear();
        driver.click(c.pick, draw);
        std::vector<std::optional<std::string>> changes;
        std::copy_if(results.begin(), results.end(), std::back_inserter(changes),
                     [](const auto& r) { return r.has_value(); });
        if (c.expected) {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(*changes[0], *c.expected);
        } else {
            EXPECT_TRUE(changes.empty());
        }
    }
}

TEST(Combo, OptionTextsAreMeasuredInOrder) {
    FrameDriver driver;
    const std::string_view texts[] = {"Экран", "Окно программы с длинным названием", ""};
    std::vector<ImVec2> sizes;
    driver.frame([&] { sizes = layout_option_texts(Family::Regular, 14, texts); });
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_GT(sizes[0].x, 0);
    // Thirty-four characters against five, so a factor of 3 leaves ample margin, while a swapped
    // order would fail.
    EXPECT_GT(sizes[1].x, sizes[0].x * 3);
    EXPECT_EQ(sizes[2].x, 0);
    EXPECT_GT(sizes[0].y, 0);
}

}  // namespace
}  // namespace kestrava::test
