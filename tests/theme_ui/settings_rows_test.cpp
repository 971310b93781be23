// Settings groups, labels, the switch and the check and radio rows in a real
// ImGui context.
#include "theme/settings_rows.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "theme/text.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

// Follows one click through the animation on the driver's clock: the knob's place and the track's
// colour are sampled at the start, halfway and at the end, while the change count must stay at one
// throughout.
TEST(SettingsRowsTest, SwitchFlipsAndItsKnobEasesOverATwelfthOfASecond) {
    // Two accents show that the switched-on track takes the selected accent and not a fixed
    // colour. A new driver for each starts the switch at rest.
    for (const std::size_t accent : {0u, 4u}) {
        FrameDriver driver(FrameDriver::Options{.accent = accent});
        bool flag = false;
        int changes = 0;
        auto draw = [&] {
            if (toggle_switch(flag).changed) ++changes;
        };
        driver.frame(draw);
        const LoggedItem item = driver.items(WidgetKind::ToggleSwitch).at(0);
        EXPECT_FLOAT_EQ(item_size(item).x, 34);
        EXPECT_FLOAT_EQ(item_size(item).y, 20);
        const float cy = item.centre().y;
        // The knob (radius 7) centred at x: white on both sides within 6, not beyond 8.
        auto knob_at = [&](float x) {
            // Reads the last frame drawn, so a pass must come between a state change and this
            // check. The outer samples at 8.5 points reject a knob that is too wide or has moved
            // on.
            const DrawProbe& p = driver.drawn();
            return p.colour_at(ImVec2(x - 5, cy)) == kWhite &&
                   p.colour_at(ImVec2(x + 5, cy)) == kWhite &&
                   p.colour_at(ImVec2(x - 8.5f, cy)) != kWhite &&
                   p.colour_at(ImVec2(x + 8.5f, cy)) != kWhite;
        };
        // Off, the knob's centre is 10 points from the left edge; on, it is 10 from the right, at
        // 34 - 10 = 24. Its travel is therefore 14 points.
        const float start = item.min.x + 10;
        EXPECT_TRUE(knob_at(start));
        EXPECT_EQ(driver.drawn().colour_at(ImVec2(item.max.x - 4, cy)), theme_color(7));

        // The pointer gets a pass of its own before the press, so the switch is already hovered
        // when the button goes down.
        driver.move_mouse(item.centre());
        driver.frame(draw);
        EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
        driver.press();
        driver.frame(draw);
        driver.release();
        driver.frame(draw);
        EXPECT_TRUE(flag);
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(knob_at(start)) << "the click's pass starts the move";

        // Half the time covers 1 - 0.5 * 0.5 * 0.5 = 0.875 of the way, as a cubic ease-out does.
        // The knob has moved 14 * 0.875 = 12.25 points, and the track's colour is mixed by the
        // same share.
        driver.advance(kAnimationTime / 2);
        driver.frame(draw);
        EXPECT_TRUE(knob_at(start + 12.25f));
        EXPECT_TRUE(near_colour(driver.drawn().colour_at(ImVec2(item.min.x + 4, cy)),
                                mix_opaque(theme_color(7), accent_color(), 0.875f)));
        EXPECT_TRUE(widgets_animating());

        driver.advance(kAnimationTime / 2);
        driver.frame(draw);
        EXPECT_TRUE(knob_at(start + 14));
        EXPECT_EQ(driver.drawn().colour_at(ImVec2(item.min.x + 4, cy)), accent_at(accent).color);
        // The switch is asked whether it still animates after one more pass at rest, and that pass
        // must not count as another change.
        driver.frame(draw);
        EXPECT_FALSE(widgets_animating());
        EXPECT_EQ(changes, 1);
    }
}

// The row only reports; the caller stores the choice. A click on the row already chosen must
// therefore return false, or callers would save a setting that did not change.
TEST(SettingsRowsTest, RadioRowReportsOnlyANewChoice) {
    FrameDriver driver;
    int choice = 0;
    int reports = 0;
    auto draw = [&] {
        const char* texts[] = {"Всегда", "По кнопке"};
        for (int i = 0; i < 2; ++i) {
            if (radio_row(choice == i, texts[i])) {
                choice = i;
                ++reports;
            }
        }
    };
    driver.click("Всегда", draw);
    EXPECT_EQ(reports, 0);
    driver.click("По кнопке", draw);
    // Two idle passes after the click would raise the count above one if the row went on reporting
    // while chosen.
    driver.frames(2, draw);
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(reports, 1);
    const LoggedItem row = driver.item("По кнопке");
    EXPECT_FLOAT_EQ(item_size(row).y, 44);
    // The row fills the 1280-point display less 16 points of padding on either side.
    EXPECT_FLOAT_EQ(item_size(row).x, 1280 - 32);
    // The circle's centre is 22 points from the row's left edge: white there and the accent 7
    // points to the right, so a chosen row shows a light dot inside a coloured ring.
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(row.min.x + 22 + 7, row.centre().y)), accent_color());
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(row.min.x + 22, row.centre().y)), kWhite);
}

TEST(SettingsRowsTest, CheckRowFlipsAndACheckedBoxStaysTheAccentWhileHovered) {
    FrameDriver driver;
    bool flag = false;
    auto draw = [&] { check_row(flag, "Показывать уведомления"); };
    driver.frame(draw);
    const LoggedItem row = driver.item("Показывать уведомления");
    const ImVec2 box_edge(row.min.x + 14, row.centre().y);  // inside the box, off the glyph
    const ImVec2 background(row.max.x - 10, row.centre().y);
    // At rest the row's fill is translucent, so the expected colour is blended over the page,
    // which is sampled 4 points to the right of the row.
    EXPECT_TRUE(near_colour(driver.drawn().colour_at(background),
                            over(scale_color(theme_color(1), 0.9f),
                                 driver.drawn().colour_at(ImVec2(row.max.x + 4, row.min.y)))));
    // The box's stroke runs along x = left + 14 (a 2-point stroke inside x = 13).
    const ImVec2 stroke(row.min.x + 14, row.centre().y);
    EXPECT_NE(driver.drawn().first_vertex_at(stroke, theme_color(11)), DrawProbe::npos);

    driver.click("Показывать уведомления", draw);
    EXPECT_TRUE(flag);
    // The click leaves the pointer on the row, so the checks below see the hovered look: the
    // background changes to colour 5 while the checked box keeps the plain accent.
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
    EXPECT_EQ(driver.drawn().colour_at(box_edge), accent_color());
    EXPECT_EQ(driver.drawn().colour_at(background), theme_color(5));
    driver.click("Показывать уведомления", draw);
    EXPECT_FALSE(flag);
    driver.frame(draw);
    // The pointer has not left the row, so the unchecked box now has the hovered stroke, colour
    // 13, and the resting colour 11 from the first pass must be gone.
    EXPECT_NE(driver.drawn().first_vertex_at(stroke, theme_color(13)), DrawProbe::npos);
    EXPECT_EQ(driver.drawn().first_vertex_at(stroke, theme_color(11)), DrawProbe::npos);
}

// Text is drawn first, so the cursor and the draw list are both in use when the unmatched call
// comes; a stray card or spacing would change one of the numbers taken around it.
TEST(SettingsRowsTest, EndWithoutAnOpenGroupPaintsAndMovesNothing) {
    FrameDriver driver;
    float before = 0;
    float after = 0;
    int vertices_before = 0;
    int vertices_after = 0;
    driver.frame([&] {
        hint_text("Подсказка");
        before = ImGui::GetCursorScreenPos().y;
        vertices_before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        end_settings_group();
        after = ImGui::GetCursorScreenPos().y;
        vertices_after = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    });
    EXPECT_EQ(before, after);
    EXPECT_EQ(vertices_before, vertices_after);
}

TEST(SettingsRowsTest, NestedGroupsPaintTwoCardsBehindTheirContent) {
    FrameDriver driver;
    const Color marker{200, 30, 40, 255};
    ImRect content;
    float work_left = 0;
    float work_right = 0;
    // Both counts start at values the test does not expect, so the checks fail if the body of the
    // frame does not run.
    std::size_t open_inside = 0;
    std::size_t open_after = 1;
    driver.frame([&] {
        // A page with padding 24, as the settings window has.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
        ImGui::BeginChild("##page", ImVec2(600, 400), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
        // Taken before any group opens, because the cards' edges are measured from the page's own
        // content area.
        work_left = ImGui::GetCurrentWindow()->WorkRect.Min.x;
        work_right = ImGui::GetCurrentWindow()->WorkRect.Max.x;
        begin_settings_group("Запись", "Что и как записывать");
        hint_text("Снаружи");
        begin_settings_group("Звук", "Источники звука");
        open_inside = open_settings_groups();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        content = ImRect(at, ImVec2(at.x + 200, at.y + 20));
        // The marker goes into the draw list before either group closes, so it stays visible only
        // if the cards end up beneath what is already recorded. The Dummy of the same size then
        // makes the layout count it as content.
        ImGui::GetWindowDrawList()->AddRectFilled(content.Min, content.Max, to_imgui(marker));
        ImGui::Dummy(ImVec2(200, 20));
        end_settings_group();
        end_settings_group();
        end_settings_group();  // a surplus call finds the stack empty
        open_after = open_settings_groups();
        ImGui::EndChild();
        ImGui::PopStyleVar();
    });
    EXPECT_EQ(open_inside, 2u);
    EXPECT_EQ(open_after, 0u);

    // The content lies over the cards: the marker shows whole, the card around it.
    const DrawProbe& probe = driver.drawn();
    EXPECT_EQ(probe.colour_at(content.GetCenter()), marker);
    EXPECT_EQ(probe.colour_at(ImVec2(content.Max.x + 4, content.GetCenter().y)), theme_color(1));
    // The inner card's stroke lies between the outer title and the inner content,
    // over the outer card's fill.
    const float inner_title = probe.find_text("Звук")->box.Max.y;
    bool inner_stroke = false;
    // Walks down in one-point steps just right of the marker; a single sample that differs from
    // the card fill is enough to prove the stroke.
    for (float y = inner_title; y < content.Min.y; y += 1) {
        inner_stroke =
            inner_stroke || probe.colour_at(ImVec2(content.Max.x + 4, y)) != theme_color(1);
    }
    EXPECT_TRUE(inner_stroke);

    // Both cards reach 16 points beyond the content on either side.
    const float y = content.Max.y + 2;
    // A sample 12 points out is within the 16-point overhang and one 17 points out is just past
    // it. The page's padding of 24 keeps all four inside the child window, where they are not
    // clipped.
    EXPECT_EQ(probe.colour_at(ImVec2(work_left - 12, y)), theme_color(1));
    EXPECT_EQ(probe.colour_at(ImVec2(work_right + 12, y)), theme_color(1));
    EXPECT_NE(probe.colour_at(ImVec2(work_left - 17, y)), theme_color(1));
    EXPECT_NE(probe.colour_at(ImVec2(work_right + 17, y)), theme_color(1));
}

TEST(SettingsRowsTest, GroupSpacingAndLabels) {
    FrameDriver driver;
    float start = 0;
    float after_label = 0;
    float label_line = 0;
    float card_top_gap = 0;
    driver.frame([&] {
        start = ImGui::GetCursorScreenPos().y;
        setting_label("Качество", std::nullopt);
        after_label = ImGui::GetCursorScreenPos().y;
        label_line = ImGui::GetTextLineHeight();
        // The expected advance needs the line height of Bold 14, which can be read only while that
        // font is pushed.
        ImGui::PushFont(font(Family::Bold, 14));
        label_line = ImGui::GetTextLineHeight();
        ImGui::PopFont();
        const float before_group = ImGui::GetCursorScreenPos().y;
        begin_settings_group("Группа", "Описание");
        card_top_gap = ImGui::GetCursorScreenPos().y - before_group;
        end_settings_group();
    });
    // The label, the item spacing and 4 points.
    EXPECT_FLOAT_EQ(after_label - start, label_line + 8 + 4);
    const DrawnText title = *driver.drawn().find_text("Группа");
    const DrawnText description = *driver.drawn().find_text("Описание");
    EXPECT_FLOAT_EQ(title.size, 20);
    EXPECT_EQ(title.colour, theme_color(13));
    EXPECT_FLOAT_EQ(description.size, 13);
    EXPECT_EQ(description.colour, theme_color(12));
    // Title line, spacing, description line, spacing, 18 to the card, 14 inside.
    EXPECT_FLOAT_EQ(card_top_gap, 20 + 8 + 13 + 8 + 18 + 14);
}

TEST(SettingsRowsTest, ToggleRowPutsTheSwitchAfterAColumnOfWidthLessFifty) {
    FrameDriver driver;
    bool flag = false;
    auto draw = [&] { toggle_row("Звуки", flag, "Сигнал при сохранении повтора"); };
    driver.frame(draw);
    const LoggedItem item = driver.item("Звуки");
    EXPECT_EQ(item.kind, WidgetKind::ToggleSwitch);
    const float width = 1280 - 32;
    // The content is 1248 wide, so the text column takes 1198 and the switch begins 8 points after
    // it, at x = 1222. The row's title names the logged switch, which is why the click below can
    // find it by that text.
    EXPECT_FLOAT_EQ(item.min.x, 16 + width - 50 + 8);
    EXPECT_EQ(driver.drawn().find_text("Звуки")->colour, theme_color(13));
    EXPECT_EQ(driver.drawn().find_text("Сигнал при сохранении повтора")->colour, theme_color(12));
    driver.click("Звуки", draw);
    EXPECT_TRUE(flag);
}

}  // namespace
}  // namespace kestrava::test
