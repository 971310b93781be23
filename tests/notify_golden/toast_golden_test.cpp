// The painted cards against reviewed PNGs. scripts/regenerate-toast-cards.sh writes
// new ones with the same texts; a person looks at every change before it is kept.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "notify/toast_card.h"
#include "notify/toast_card_png.h"

namespace kestrava {
namespace {

struct Golden {
    const char* name;
    ToastKind kind;
    float scale;
    const char* text;
};

// Keep in step with scripts/regenerate-toast-cards.sh.
const Golden kGoldens[] = {
    {"success_s1", ToastKind::Success, 1.0f, "Повтор сохранён\nДлительность: 1:05"},
    {"error_s15", ToastKind::Error, 1.5f, "Повтор не сохранён\nНет места на диске (os error 28)"},
    {"info_title_only", ToastKind::Info, 1.0f, "Загружаю на YouTube"},
    {"warning_long_s2", ToastKind::Warning, 2.0f,
     "Предупреждение: на диске осталось совсем мало места для новых повторов и записей\n"
     "Освободите место в папке с видео или выберите другую папку в настройках программы"},
};

void PrintTo(const Golden& g, std::ostream* out) { *out << g.name; }

class ToastGoldenTest : public testing::TestWithParam<Golden> {};

TEST_P(ToastGoldenTest, MatchesTheReviewedImage) {
    const Golden& g = GetParam();
    ToastLayout layout = layout_toast_text(g.text, g.scale);
    auto card = paint_toast_card(g.kind, g.text, g.scale, layout);
    ASSERT_TRUE(card.has_value());
    std::filesystem::path golden_path =
        std::filesystem::path(KESTRAVA_TOAST_FIXTURES) / (std::string(g.name) + ".png");
    auto golden = read_card_png(golden_path);
    ASSERT_TRUE(golden.has_value()) << golden.error();
    ASSERT_EQ(card->width, golden->width);
    ASSERT_EQ(card->height, golden->height);

    ToastCard difference = *card;
    std::size_t off_by_more_than_2 = 0;
    int worst = 0;
    const std::size_t pixels = card->width * card->height;
    for (std::size_t i = 0; i < pixels; ++i) {
        int pixel_worst = 0;
        for (int c = 0; c < 4; ++c) {
            int d = std::abs(int{card->pixels[i * 4 + c]} - int{golden->pixels[i * 4 + c]});
            pixel_worst = std::max(pixel_worst, d);
        }
        worst = std::max(worst, pixel_worst);
        if (pixel_worst > 2) ++off_by_more_than_2;
        // Difference image: opaque grey levels, brighter where the card differs more.
        auto level = static_cast<std::uint8_t>(std::min(255, pixel_worst * 8));
        difference.pixels[i * 4 + 0] = level;
        difference.pixels[i * 4 + 1] = level;
        difference.pixels[i * 4 + 2] = level;
        difference.pixels[i * 4 + 3] = 255;
    }
    const bool ok = off_by_more_than_2 * 1000 <= pixels * 2 && worst <= 32;
    if (!ok) {
        std::filesystem::path out(KESTRAVA_TOAST_OUTPUT);
        std::filesystem::create_directories(out);
        (void)write_card_png(*card, out / (std::string(g.name) + ".actual.png"));
        (void)write_card_png(difference, out / (std::string(g.name) + ".difference.png"));
    }
    EXPECT_TRUE(ok) << off_by_more_than_2 << " of " << pixels
                    << " pixels differ by more than 2, worst " << worst
                    << "; actual and difference images in " << KESTRAVA_TOAST_OUTPUT;
}

INSTANTIATE_TEST_SUITE_P(Cards, ToastGoldenTest, testing::ValuesIn(kGoldens),
                         [](const testing::TestParamInfo<Golden>& param) {
                             return std::string(param.param.name);
                         });

TEST(ToastGoldenFontsTest, OnlyOpenSansIsSeen) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* wanted =
        pango_font_description_from_string((toast_font_families(17.0f, 600) + " 17px").c_str());
    PangoFont* font = pango_font_map_load_font(map, context, wanted);
    ASSERT_NE(font, nullptr);
    PangoFontDescription* got = pango_font_describe(font);
    EXPECT_STREQ(pango_font_description_get_family(got), "Open Sans");
    pango_font_description_free(got);
    pango_font_description_free(wanted);
    g_object_unref(font);
    g_object_unref(context);
    g_object_unref(map);
}

}  // namespace
}  // namespace kestrava

int main(int argc, char** argv) {
    // Before anything starts fontconfig: the fixed font set and a cache in the build tree.
    setenv("FONTCONFIG_FILE", KESTRAVA_TOAST_FIXTURES "/fonts.conf", 1);
    setenv("XDG_CACHE_HOME", KESTRAVA_TOAST_OUTPUT "/cache", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
