// The frame driver and its draw probe on ImGui's stock widgets and raw draw lists.
#include <GLFW/glfw3.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/widget_log.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

// A stock button that logs itself like the kit's widgets do.
bool logged_button(const char* label) {
    const bool clicked = ImGui::Button(label);
    LoggedItem item;
    // ImGui's item queries describe the last item submitted, so they must directly follow the
    // button.
    item.id = ImGui::GetItemID();
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    // Tests name the button by this label in click and item.
    item.label = label;
    log_item(item);
    return clicked;
}

TEST(FrameDriverTest, ClicksAStockButtonByLabelOnce) {
    FrameDriver driver;
    int first = 0;
    int second = 0;
    auto draw = [&] {
        if (logged_button("Первая")) ++first;
        if (logged_button("Вторая")) ++second;
    };
    driver.click("Вторая", draw);
    // The extra frames would raise the count to 2 if the click were delivered again.
    driver.frames(2, draw);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_GT(driver.item("Вторая").min.y, driver.item("Первая").min.y);
}

TEST(FrameDriverTest, ClickNeedsPressAndReleaseOnTheItem) {
    FrameDriver driver;
    int clicks = 0;
    auto draw = [&] {
        if (logged_button("Кнопка")) ++clicks;
    };
    // The button's rectangle is logged while it is drawn, so one frame has to run before item can
    // supply the centre.
    driver.frame(draw);
    const ImVec2 centre = driver.item("Кнопка").centre();
    driver.move_mouse(centre);
    driver.frame(draw);
    driver.press();
    driver.frame(draw);
    // The pointer leaves while the button is held. A stock button reports its click on release
    // over itself, so this release must not count. Each step gets its own frame so that ImGui sees
    // the events in order.
    driver.move_mouse(ImVec2(900, 600));
    driver.frame(draw);
    driver.release();
    driver.frame(draw);
    EXPECT_EQ(clicks, 0);
}

TEST(DrawProbeTest, ColourAtBlendsAndHonoursClipRects) {
    FrameDriver driver;
    driver.frame_raw([] {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(100, 100), ImVec2(200, 150), IM_COL32(255, 0, 0, 255));
        list->AddRectFilled(ImVec2(100, 100), ImVec2(200, 150), IM_COL32(0, 0, 255, 128));
        // The rectangle reaches x = 400 but the clip ends at 320, so x = 310 reads green and x =
        // 330 reads the background.
        list->PushClipRect(ImVec2(300, 100), ImVec2(320, 150));
        list->AddRectFilled(ImVec2(300, 100), ImVec2(400, 150), IM_COL32(0, 255, 0, 255));
        list->PopClipRect();
    });
    const DrawProbe& probe = driver.drawn();
    // 128/255 of blue over red, each channel rounded as the 8-bit framebuffer does.
    EXPECT_EQ(probe.colour_at(ImVec2(150, 125)), (Color{127, 0, 128, 255}));
    EXPECT_EQ(probe.colour_at(ImVec2(99, 125)), (Color{0, 0, 0, 255}));
    EXPECT_EQ(probe.colour_at(ImVec2(310, 125)), (Color{0, 255, 0, 255}));
    EXPECT_EQ(probe.colour_at(ImVec2(330, 125)), (Color{0, 0, 0, 255}));

    const Image image = probe.raster();
    // The size is asserted, not just expected, because the byte offset below depends on it: (125 *
    // 1280 + 150) * 4 = 640600.
    ASSERT_EQ(image.width, 1280u);
    ASSERT_EQ(image.height, 720u);
    const std::size_t at = (125 * image.width + 150) * 4;  // B, G, R, A
    EXPECT_EQ(image.pixels[at + 0], 128);
    EXPECT_EQ(image.pixels[at + 2], 127);
}

TEST(DrawProbeTest, FirstVertexAtGivesTheDrawOrder) {
    FrameDriver driver;
    const Color red{255, 0, 0, 255};
    const Color blue{0, 0, 255, 255};
    driver.frame_raw([] {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        list->AddRectFilled(ImVec2(10, 10), ImVec2(60, 60), IM_COL32(255, 0, 0, 255));
        list->AddRectFilled(ImVec2(30, 30), ImVec2(90, 90), IM_COL32(0, 0, 255, 255));
    });
    const DrawProbe& probe = driver.drawn();
    // The point (40, 40) lies in both squares. Red is still found under the blue one, while
    // colour_at below sees only the blue on top.
    EXPECT_LT(probe.first_vertex_at(ImVec2(40, 40), red),
              probe.first_vertex_at(ImVec2(40, 40), blue));
    // Only the blue square reaches (80, 80), so there is no red triangle to number.
    EXPECT_EQ(probe.first_vertex_at(ImVec2(80, 80), red), DrawProbe::npos);
    EXPECT_EQ(probe.colour_at(ImVec2(40, 40)), blue);
}

TEST(DrawProbeTest, TextsReadBackStringSizeAndColour) {
    FrameDriver driver;
    driver.frame([] {
        ImGui::PushFont(font(Family::Regular, 15));
        // Multi-byte letters, a dash, quotation marks and spaces all have to survive the trip
        // through glyph quads; the spaces come back from the gaps alone.
        ImGui::TextUnformatted("Привет, мир — «ёлка» 100%");
        ImGui::PopFont();
        ImGui::PushFont(font(Family::Bold, 20));
        // The new size and colour also keep the title from merging with the line above.
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
        ImGui::TextUnformatted("Заголовок");
        ImGui::PopStyleColor();
        ImGui::PopFont();
        // A narrow wrap width forces several lines, which texts has to join with single spaces to
        // give back the original string.
        ImGui::PushTextWrapPos(120);
        ImGui::TextUnformatted("один два три четыре пять шесть семь");
        ImGui::PopTextWrapPos();
    });
    auto body = driver.drawn().find_text("Привет, мир — «ёлка» 100%");
    ASSERT_TRUE(body.has_value());
    EXPECT_FLOAT_EQ(body->size, 15);
    EXPECT_EQ(body->colour, theme_color(10));
    EXPECT_NEAR(body->box.Min.x, 16, 1);
    EXPECT_NEAR(body->box.Min.y, 16, 1);

    auto title = driver.drawn().find_text("Заголовок");
    ASSERT_TRUE(title.has_value());
    EXPECT_FLOAT_EQ(title->size, 20);
    // Opaque red is the same with straight and premultiplied alpha.
    EXPECT_EQ(title->colour, (Color{255, 0, 0, 255}));

    auto wrapped = driver.drawn().find_text("один два три четыре пять шесть семь");
    ASSERT_TRUE(wrapped.has_value());
    // Each joined line adds its height to the box, so two or more lines show that the text really
    // wrapped.
    EXPECT_GE(wrapped->box.GetHeight(), 2 * wrapped->size);
}

TEST(FrameDriverTest, TypesPastesAndPressesKeysIntoAStockField) {
    FrameDriver driver;
    std::string text;
    bool entered = false;
    bool focus = true;
    auto draw = [&] {
        // Focus is requested once; repeating the request in each frame would interfere with the
        // typing that follows.
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        if (ImGui::InputText("##field", &text, ImGuiInputTextFlags_EnterReturnsTrue)) {
            entered = true;
        }
    };
    driver.frames(2, draw);  // the focus request takes effect in the second pass
    driver.type("ab", draw);
    driver.paste("вставка", draw);
    driver.key(GLFW_KEY_BACKSPACE, draw);
    // Backspace removes one whole character, here the final Cyrillic letter, which takes two bytes
    // in UTF-8.
    EXPECT_EQ(text, "abвставк");
    // With EnterReturnsTrue the field reports true for Enter and not for edits, so typing and
    // pasting leave the flag unset.
    EXPECT_FALSE(entered);
    driver.key(GLFW_KEY_ENTER, draw);
    EXPECT_TRUE(entered);
}

TEST(FrameDriverTest, ShowsTheCursorOfTheLastFrame) {
    FrameDriver driver;
    auto draw = [] {
        ImGui::Button("##hand", ImVec2(100, 40));
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    };
    driver.move_mouse(ImVec2(60, 30));
    // ImGui works out hovering from windows laid out in an earlier frame, so a single frame may
    // not be enough.
    driver.frames(2, draw);
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Hand);
    driver.move_mouse(ImVec2(600, 300));
    driver.frame(draw);
    // ImGui goes back to the arrow at the start of a frame, so one frame off the button is enough.
    EXPECT_EQ(driver.cursor(), ImGuiMouseCursor_Arrow);
}

TEST(FrameDriverTest, AnUnbakedFontSizeFailsTheTest) {
    FrameDriver driver;
    // The macro passes only if the statement raises exactly one non-fatal failure containing this
    // text. Its fatal counterpart could not use the local driver.
    EXPECT_NONFATAL_FAILURE(driver.frame([] { (void)font(Family::Regular, 13.25f); }), "not baked");
}

TEST(FrameDriverTest, ThemeIndicesAreRestored) {
    // The starting value is not 0, so restoring it can be told apart from resetting it.
    theme_index = 1;
    {
        // The inner scope ends the driver's life before the second check, as its destruction is
        // what brings the old index back.
        FrameDriver driver(FrameDriver::Options{.theme = 3, .accent = 2});
        EXPECT_EQ(theme_index.load(), 3u);
    }
    EXPECT_EQ(theme_index.load(), 1u);
    // The index is global, so it is put back for the tests that run afterwards.
    theme_index = 0;
}

}  // namespace
}  // namespace kestrava::test
