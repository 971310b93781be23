/*
 * Draws a caption on its own in a fresh frame for each case and checks what was painted:
 * upper-case Cyrillic input comes out in sentence case, at the expected size and colour, under a
 * fixed gap.
 */
#include "theme/section_caption.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "theme/palette.h"
#include "ui/frame_driver.h"

namespace kestrava::test {
namespace {

TEST(SectionCaption, CyrillicCaptionInSentenceCaseBelowEightPoints) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"БИБЛИОТЕКА", "Библиотека"}, {"ПРОГРАММА", "Программа"}, {"ёЛКИ", "Ёлки"}};
    for (const auto& c : cases) {
        FrameDriver driver;
        float top = 0;
        driver.frame([&] {
            top = ImGui::GetCursorScreenPos().y;
            section_caption(c.stored);
        });
        const auto text = driver.drawn().find_text(c.shown);
        ASSERT_TRUE(text.has_value()) << c.stored;
        EXPECT_FALSE(driver.drawn().has_text(c.stored));
        EXPECT_FLOAT_EQ(text->size, 11.5f);
        EXPECT_EQ(text->colour, theme_color(12));
        EXPECT_GE(text->box.Min.y, top + 8) << "8 points of space above";
        // The text box has to start 8 to 19.5 points below the cursor.
        EXPECT_LT(text->box.Min.y, top + 8 + 11.5f);
    }
}

}  // namespace
}  // namespace kestrava::test
