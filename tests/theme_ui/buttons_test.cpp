// The kit's buttons in a real ImGui context: sizes, colours, hover and the hand.
#include "theme/buttons.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme_ui/widget_checks.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

// Compares the rectangles that the driver logs with sizes worked out from measured text widths, so
// no pixel is read.
TEST(ButtonsTest, Sizes) {
    FrameDriver driver;
    // Has to outlive the loop below, because the expected table keeps its c_str() pointer.
    const std::string long_text = "Очень длинная подпись кнопки";
    struct Expected {
        const char* label;
        ImVec2 size;
    };
    std::vector<Expected> expected;
    driver.frame([&] {
        expected.clear();
        const Color fill = theme_color(7);
        filled_button("Да", fill, 100, 36);
        filled_button(long_text, fill, 100, 36);
        // A width of 0 asks for a fit to the caption: the bold 13 text plus 20 points.
        filled_button("Повторить", fill, 0, 36);
        // A height of 10 is too low for the caption, so the button grows to 13 + 16.5 = 29.5
        // points.
        filled_button("Низкая", fill, 0, 10);
        // With no caption the item is logged under the icon's name, and its width is the bare 42
        // points that a caption's own width is otherwise added to.
        icon_text_button(Icon::Folder, "", theme_color(10));
        icon_text_button(Icon::Trash, "Удалить", theme_color(10));
        icon_button(Icon::Close, theme_color(12));
        toolbar_divider();
        const float bold13 = text_size(Family::Bold, 13, "Повторить").x;
        const float low13 = text_size(Family::Bold, 13, "Низкая").x;
        const float regular15 = text_size(Family::Regular, 15, "Удалить").x;
        expected = {
            {"Да", {100, 36}},
            {long_text.c_str(), {100, 36}},
            {"Повторить", {bold13 + 20, 36}},
            {"Низкая", {low13 + 20, 13 + 16.5f}},  // the caption and the style's padding
            {"Folder", {42, 32}},
            {"Удалить", {regular15 + 42, 32}},
            {"Close", {26, 26}},
        };
    });
    for (const auto& e : expected) {
        const ImVec2 size = item_size(driver.item(e.label));
        EXPECT_FLOAT_EQ(size.x, e.size.x) << e.label;
        EXPECT_FLOAT_EQ(size.y, e.size.y) << e.label;
    }
    const auto dividers = driver.items(WidgetKind::ToolbarDivider);
    ASSERT_EQ(dividers.size(), 1u);
    EXPECT_FLOAT_EQ(item_size(dividers[0]).x, 9);
    EXPECT_FLOAT_EQ(item_size(dividers[0]).y, 24);
}

TEST(ButtonsTest, ToolbarButtonShowsLessAtEachCompactLevel) {
    FrameDriver driver;
    struct Case {
        std::uint8_t level;
        bool caption;
        bool chip;
    };
    // Level 7 lies past the last step and must look the same as level 2.
    for (const Case c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, false},
                         Case{7, false, false}}) {
        // The level is a global that affects how the button draws, so it is set before the frame
        // and put back to 0 right after it; otherwise it would leak into later tests. The checks
        // further down need only the recorded frame.
        toolbar_compact_level = c.level;
        float caption_w = 0;
        float shortcut_w = 0;
        driver.frame([&] {
            toolbar_button(Icon::Scissors, "Вырезать", "Ctrl+X", std::nullopt);
            caption_w = text_size(Family::Bold, 12.5f, "Вырезать").x;
            shortcut_w = text_size(Family::Regular, 10.5f, "Ctrl+X").x;
        });
        toolbar_compact_level = 0;
        const ImVec2 size = item_size(driver.item("Вырезать"));
        // The icon part takes 30 points; a caption adds its width and 6, a shortcut chip its width
        // and 16. With a 60-point caption and a 40-point shortcut, level 0 gives 30 + 66 + 56 =
        // 152, level 1 gives 96 and level 2 gives 30.
        const float width = 30 + (c.caption ? caption_w + 6 : 0) + (c.chip ? shortcut_w + 16 : 0);
        EXPECT_FLOAT_EQ(size.x, width) << int(c.level);
        EXPECT_FLOAT_EQ(size.y, 30) << int(c.level);
        // The item is still logged under its caption at level 2, where the caption itself is no
        // longer drawn.
        EXPECT_EQ(driver.drawn().has_text("Вырезать"), c.caption) << int(c.level);
        EXPECT_EQ(driver.drawn().has_text("Ctrl+X"), c.chip) << int(c.level);
    }
}

// With a hotkey, the full caption needs 89 + 74 = 163 points of room and the short one 36 + 74 =
// 110. At 180 wide the room is 138, so the short caption goes with the chip. At 150 the room is
// 108, so the chip is dropped, yet the caption stays short although the full 89 would fit; at that
// width only the row with no hotkey shows the full caption.
TEST(ButtonsTest, SidebarButtonFallsBackToTheShortCaptionAndDropsTheChip) {
    const std::string caption = "Сохранить повтор";
    const std::string short_caption = "Повтор";
    const std::string hotkey = "Ctrl+Shift+F10";
    struct Case {
        float width;
        const char* hotkey;
        bool full_caption;
        bool chip;
    };
    // Measured under the fixed font set: caption 89, short caption 36 and hotkey
    // 54 points wide, so the chip needs 74 and room is the width less 42.
    const Case cases[] = {
        {250, "Ctrl+Shift+F10", true, true},   {250, "", true, false},
        {180, "Ctrl+Shift+F10", false, true},  {180, "", true, false},
        {150, "Ctrl+Shift+F10", false, false}, {150, "", true, false},
        {110, "Ctrl+Shift+F10", false, false}, {110, "", false, false},
        {80, "Ctrl+Shift+F10", false, false},  {80, "", false, false},
    };
    for (const Case& c : cases) {
        FrameDriver driver;
        float caption_w = 0;
        float short_w = 0;
        float chip_need = 0;
        driver.frame([&] {
            in_column(c.width, [&] {
                sidebar_action_button(Icon::Play, std::nullopt, caption, short_caption, c.hotkey,
                                      SidebarButtonStyle::Neutral());
            });
            caption_w = text_size(Family::Bold, 13, caption).x;
            short_w = text_size(Family::Bold, 13, short_caption).x;
            chip_need = text_size(Family::Regular, 11, hotkey).x + 20;
        });
        const std::string where = std::to_string(c.width) + " '" + c.hotkey + "'";
        // These three checks test the assumption behind the table: if the fonts change, they fail
        // and explain why the rows no longer hold.
        EXPECT_NEAR(caption_w, 89, 3) << "the table's widths assume the fixed font set";
        EXPECT_NEAR(short_w, 36, 2);
        EXPECT_NEAR(chip_need, 74, 3);
        const ImVec2 size = item_size(driver.item(caption));
        EXPECT_FLOAT_EQ(size.x, c.width) << where;
        EXPECT_FLOAT_EQ(size.y, 32) << where;
        EXPECT_EQ(driver.drawn().has_text(caption), c.full_caption) << where;
        EXPECT_EQ(driver.drawn().has_text(short_caption), !c.full_caption) << where;
        EXPECT_EQ(driver.drawn().has_text(hotkey), c.chip) << where;
    }
}

// Only the body colour, theme_color(10), turns into theme_color(13) under the pointer; a caption
// given another colour, here the accent, keeps it.
TEST(ButtonsTest, HoverTurnsBodyTextToPrimaryAndKeepsOtherColours) {
    FrameDriver driver;
    auto draw = [] {
        icon_text_button(Icon::Folder, "Папка", theme_color(10));
        icon_text_button(Icon::Copy, "Копия", accent_color());
        icon_button(Icon::Close, theme_color(12));
    };
    driver.frame(draw);
    EXPECT_EQ(driver.drawn().find_text("Папка")->colour, theme_color(10));
    EXPECT_EQ(driver.drawn().find_text("Копия")->colour, accent_color());

    const std::string hovered[] = {"Папка", "Копия", "Close"};
    for (const auto& label : hovered) {
        // The position comes from the previous frame's log, and hover shows only once a frame is
        // drawn with the pointer there.
        driver.move_mouse(driver.item(label).centre());
        driver.frame(draw);
        EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand) << label;
        const LoggedItem& item = driver.item(label);
        // The hover fill shows at a corner, inside the rounding.
        const ImVec2 corner(item.min.x + 3, item.max.y - 3);
        EXPECT_EQ(driver.drawn().colour_at(corner), theme_color(5)) << label;
    }
    // The loop left the pointer on the close button, so it goes back to each captioned button in
    // turn to read the text colours.
    driver.move_mouse(driver.item("Папка").centre());
    driver.frame(draw);
    EXPECT_EQ(driver.drawn().find_text("Папка")->colour, theme_color(13));
    EXPECT_EQ(driver.drawn().find_text("Копия")->colour, accent_color());
    driver.move_mouse(driver.item("Копия").centre());
    driver.frame(draw);
    EXPECT_EQ(driver.drawn().find_text("Копия")->colour, accent_color());
}

TEST(ButtonsTest, FilledButtonDarkensWhileHovered) {
    FrameDriver driver;
    const Color fill = accent_color();
    auto draw = [&] { filled_button("Да", fill, 100, 36); };
    driver.frame(draw);
    // Six points in from the left edge, at half height. The button has a fixed size, so the same
    // point serves the idle and the hovered frame.
    const ImVec2 inside(driver.item("Да").min.x + 6, driver.item("Да").centre().y);
    EXPECT_EQ(driver.drawn().colour_at(inside), fill);
    EXPECT_EQ(driver.drawn().find_text("Да")->colour, theme_color(10));
    driver.move_mouse(driver.item("Да").centre());
    driver.frame(draw);
    // Hover lays black at alpha 40 over the fill, which keeps 215/255 of each channel: 200 becomes
    // about 169. Blending rounds, hence the comparison with a tolerance.
    EXPECT_TRUE(near_colour(driver.drawn().colour_at(inside), over(Color{0, 0, 0, 40}, fill)));
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
}

TEST(ButtonsTest, DisabledToolbarButtonShowsItsFillAtPoint45AndSecondaryText) {
    FrameDriver driver;
    const Color fill = accent_color();
    auto draw = [&] {
        ImGui::BeginDisabled();
        toolbar_button(Icon::Play, "Экспорт", "", fill);
        toolbar_button(Icon::Pause, "Пауза", "", std::nullopt);
        ImGui::EndDisabled();
    };
    driver.frame(draw);
    const LoggedItem filled = driver.item("Экспорт");
    const ImVec2 inside(filled.max.x - 4, filled.centre().y);
    // Two points past the right edge is bare window, the colour that the faded fill has to be
    // blended with.
    const Color behind = driver.drawn().colour_at(ImVec2(filled.max.x + 2, filled.centre().y));
    EXPECT_TRUE(
        near_colour(driver.drawn().colour_at(inside), over(scale_color(fill, 0.45f), behind)));
    EXPECT_EQ(driver.drawn().find_text("Экспорт")->colour, theme_color(12));
    EXPECT_FALSE(filled.enabled);

    // No hover look and no hand while disabled.
    const LoggedItem plain = driver.item("Пауза");
    driver.move_mouse(plain.centre());
    driver.frame(draw);
    // A button without a fill shows the window through it, so equality with the bare window proves
    // that no hover fill was added.
    EXPECT_EQ(driver.drawn().colour_at(ImVec2(plain.max.x - 3, plain.centre().y)), behind);
    EXPECT_NE(driver.cursor(), ImGuiMouseCursor_Hand);
}

TEST(ButtonsTest, SidebarStylesPaintTheirFills) {
    FrameDriver driver;
    const Color accent = accent_color();
    auto draw = [&] {
        in_column(240, [&] {
            sidebar_action_button(Icon::Play, std::nullopt, "Запустить", "Пуск", "Ctrl+F9",
                                  SidebarButtonStyle::Filled(accent));
            sidebar_action_button(Icon::Power, std::nullopt, "Стоп", "Стоп", "",
                                  SidebarButtonStyle::Danger());
            ImGui::BeginDisabled();
            sidebar_action_button(Icon::VideoCamera, std::nullopt, "Записать", "Запись", "",
                                  SidebarButtonStyle::Filled(accent));
            ImGui::EndDisabled();
        });
    };
    driver.frame(draw);
    const LoggedItem start = driver.item("Запустить");
    const LoggedItem stop = driver.item("Стоп");
    const LoggedItem record = driver.item("Записать");
    const Color behind = driver.drawn().colour_at(ImVec2(start.max.x + 4, start.centre().y));
    // Samples close to the top edge, clear of the caption. It reads whichever frame was drawn
    // last, so the same rectangles serve for the hover steps below.
    auto at = [&](const LoggedItem& item) {
        return driver.drawn().colour_at(ImVec2(item.min.x + 60, item.min.y + 3));
    };
    EXPECT_EQ(at(start), accent);
    EXPECT_TRUE(near_colour(at(stop), over(red_opacity(0.14f), behind)));
    EXPECT_TRUE(near_colour(at(record), over(scale_color(accent, 0.45f), behind)));
    EXPECT_EQ(driver.drawn().find_text("Запустить")->colour, kWhite);
    EXPECT_EQ(driver.drawn().find_text("Стоп")->colour, (Color{255, 143, 143, 255}));
    // The fade reaches the caption as well: 0.45 × 255 = 114.75, which gives the alpha of 115.
    EXPECT_EQ(driver.drawn().find_text("Записать")->colour, (Color{114, 114, 114, 115}));

    driver.move_mouse(start.centre());
    driver.frame(draw);
    EXPECT_TRUE(near_colour(at(start), over(scale_color(accent, 0.87f), behind)));
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
    driver.move_mouse(stop.centre());
    driver.frame(draw);
    EXPECT_TRUE(near_colour(at(stop), over(red_opacity(0.22f), behind)));
    // A disabled button must keep its 0.45 fill under the pointer.
    driver.move_mouse(record.centre());
    driver.frame(draw);
    EXPECT_TRUE(near_colour(at(record), over(scale_color(accent, 0.45f), behind)));
}

TEST(ButtonsTest, ClickIsReportedOnceOnRelease) {
    FrameDriver driver;
    int clicks = 0;
    auto draw = [&] {
        // The two buttons count in different units, 1 and 10, so the total tells which one
        // reported: 1 after the first click, 11 after the second.
        if (filled_button("Нет", theme_color(7), 100, 36).clicked) ++clicks;
        if (icon_button(Icon::Close, theme_color(12)).clicked) clicks += 10;
    };
    driver.click("Нет", draw);
    driver.frames(2, draw);
    EXPECT_EQ(clicks, 1);
    driver.click("Close", draw);
    EXPECT_EQ(clicks, 11);
}

// A press held over several passes (the window draws while the button is down)
// still ends in one click, on the release.
TEST(ButtonsTest, PressHeldOverSeveralPassesClicksOnRelease) {
    FrameDriver driver;
    int clicks = 0;
    auto draw = [&] {
        if (filled_button("Нет", theme_color(7), 100, 36).clicked) ++clicks;
    };
    // The first pass logs the rectangle, and the second lets the button see the pointer before the
    // press.
    driver.frame(draw);
    driver.move_mouse(driver.item("Нет").centre());
    driver.frame(draw);
    driver.press();
    driver.frames(4, draw);
    EXPECT_TRUE(driver.item("Нет").state & item_state::kHeld);
    EXPECT_EQ(clicks, 0);
    driver.release();
    driver.frames(2, draw);
    EXPECT_EQ(clicks, 1);
}

TEST(ButtonsTest, IdsComeFromKindAndOccurrenceNotText) {
    FrameDriver driver;
    std::string text = "Первый";
    ImGuiID before = 0;
    // A width of 0 fits the caption, so the button changes size together with its text, and the id
    // must survive both changes.
    driver.frame([&] { before = filled_button(text, theme_color(7), 0, 36).id; });
    text = "Второй текст";
    ImGuiID after = 0;
    ImGuiID second = 0;
    driver.frame([&] {
        after = filled_button(text, theme_color(7), 0, 36).id;
        // Same kind, same text, same frame: only the occurrence differs, and that alone must give
        // another id.
        second = filled_button(text, theme_color(7), 0, 36).id;
    });
    EXPECT_EQ(before, after);
    EXPECT_NE(after, second);
}

}  // namespace
}  // namespace kestrava::test
