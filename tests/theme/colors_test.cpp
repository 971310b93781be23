// Palettes, accents and the colour arithmetic the widgets share.
#include <gtest/gtest.h>

#include <cstdint>

#include "theme/accent.h"
#include "theme/color.h"
#include "theme/palette.h"

namespace kestrava {
namespace {

// Puts the process-wide indices back after each test.
class IndexGuard {
   public:
    // Remembers both indices at the start of a test, so that a test which sets them does not
    // change the colours that later tests see.
    IndexGuard() : theme_(theme_index.load()), accent_(accent_index.load()) {}
    ~IndexGuard() {
        theme_index = theme_;
        accent_index = accent_;
    }

   private:
    std::size_t theme_;
    std::size_t accent_;
};

// Four palettes exist for these cases, so 3 is the last index and 4, 7 and SIZE_MAX all read as
// it. The clamping happens on reading and leaves the stored number alone.
TEST(ThemeColorsTest, ThemeIndexIsClampedWhenRead) {
    IndexGuard guard;
    const struct {
        std::size_t index;
        const char* name;
        Color background;
    } cases[] = {
        {0, "Тёплый серый", {0x1a, 0x1a, 0x1c, 255}},   {1, "Графит", {0x17, 0x18, 0x1b, 255}},
        {2, "Сланец", {0x16, 0x18, 0x1d, 255}},         {3, "Полночь", {0x08, 0x09, 0x0a, 255}},
        {4, "Полночь", {0x08, 0x09, 0x0a, 255}},        {7, "Полночь", {0x08, 0x09, 0x0a, 255}},
        {SIZE_MAX, "Полночь", {0x08, 0x09, 0x0a, 255}},
    };
    for (const auto& c : cases) {
        theme_index = c.index;
        EXPECT_EQ(current_palette().name, c.name) << c.index;
        EXPECT_EQ(theme_color(0), c.background) << c.index;
        EXPECT_EQ(theme_index.load(), c.index) << "the stored value is kept";
    }
    theme_index = 3;
    // The packed form carries no alpha: 0x08090a is the background {0x08, 0x09, 0x0a} of the
    // palette just chosen.
    EXPECT_EQ(palette_rgb(0), 0x08090au);
    EXPECT_EQ(theme_color(13), (Color{0xe8, 0xe8, 0xea, 255}));
    // Colour numbers beyond the end are clamped as well, here from 99 to 13.
    EXPECT_EQ(theme_color(99), theme_color(13));
}

// Index 5 is the last accent, so 6 and 9 give the same name and colour as 5.
TEST(ThemeColorsTest, AccentIndexIsClampedWhenRead) {
    IndexGuard guard;
    const struct {
        std::size_t index;
        const char* name;
        Color color;
    } cases[] = {
        {0, "Индиго", {94, 106, 210, 255}},    {1, "Синий", {61, 139, 242, 255}},
        {2, "Бирюзовый", {31, 168, 154, 255}}, {3, "Фиолетовый", {150, 104, 220, 255}},
        {4, "Оранжевый", {224, 123, 52, 255}}, {5, "Розовый", {217, 91, 149, 255}},
        {6, "Розовый", {217, 91, 149, 255}},   {9, "Розовый", {217, 91, 149, 255}},
    };
    for (const auto& c : cases) {
        accent_index = c.index;
        EXPECT_EQ(current_accent().name, c.name) << c.index;
        EXPECT_EQ(accent_color(), c.color) << c.index;
    }
}

// Alpha is scaled along with the colours, which keeps the result premultiplied. For 0.87, 94 gives
// 81.78 and so 82, and 255 gives 221.85 and so 222. A factor of 1.5 would take 255 to 382.5, which
// is held at 255.
TEST(ThemeColorsTest, ScaleColorRoundsEachPremultipliedChannel) {
    const struct {
        Color in;
        float factor;
        Color out;
    } cases[] = {
        {{94, 106, 210, 255}, 0.87f, {82, 92, 183, 222}},
        {{94, 106, 200, 255}, 0.45f, {42, 48, 90, 115}},
        {white_alpha(40), 0.45f, white_alpha(18)},
        {{255, 255, 255, 255}, 1.5f, {255, 255, 255, 255}},
        {{10, 0, 0, 10}, 0.0f, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale_color(c.in, c.factor), c.out) << c.factor;
    }
}

// The full red is {235, 87, 87}, and opacity scales all four channels: at 0.14 they are 32.9,
// 12.18, 12.18 and 35.7, rounded to 33, 12, 12 and 36.
TEST(ThemeColorsTest, RedAtAnOpacity) {
    EXPECT_EQ(red_opacity(0.14f), (Color{33, 12, 12, 36}));
    EXPECT_EQ(red_opacity(0.4f), (Color{94, 35, 35, 102}));
    EXPECT_EQ(red_opacity(1.0f), (Color{235, 87, 87, 255}));
}

// ImGui expects colours not multiplied by alpha, so each channel is divided by it again: 33 × 255
// / 36 = 233.75 gives 234, and 12 × 255 / 36 gives 85. With alpha 0 there is nothing to divide by,
// and the result is all zero.
TEST(ThemeColorsTest, ToImguiGivesStraightAlpha) {
    const struct {
        Color in;
        ImU32 out;
    } cases[] = {
        {white_alpha(16), IM_COL32(255, 255, 255, 16)},
        {white_alpha(0), IM_COL32(0, 0, 0, 0)},
        {{0x1a, 0x1a, 0x1c, 255}, IM_COL32(0x1a, 0x1a, 0x1c, 255)},
        {{33, 12, 12, 36}, IM_COL32(234, 85, 85, 36)},
        {{0, 0, 0, 40}, IM_COL32(0, 0, 0, 40)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_imgui(c.in), c.out) << int(c.in.r) << "," << int(c.in.a);
    }
}

TEST(ThemeColorsTest, MixBetweenTwoOpaqueColours) {
    const Color off{0x36, 0x36, 0x3a, 255};
    const Color on{94, 106, 210, 255};
    // Both ends must give the input colours exactly. In between, the expected green of 99 for 99.5
    // shows that a half is not rounded up here.
    EXPECT_EQ(mix_opaque(off, on, 0.0f), off);
    EXPECT_EQ(mix_opaque(off, on, 1.0f), on);
    // 54 + 0.875 × 40 = 89, 54 + 0.875 × 52 = 99.5, 58 + 0.875 × 152 = 191
    EXPECT_EQ(mix_opaque(off, on, 0.875f), (Color{89, 99, 191, 255}));
}

}  // namespace
}  // namespace kestrava
