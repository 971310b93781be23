// The painted cards against reviewed PNGs. scripts/regenerate-toast-cards.sh writes
// new ones with the same texts; a person looks at every change before it is kept.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "notify/toast_card.h"
#include "notify/toast_card_png.h"
#include "support/image_compare.h"

namespace kestrava {
namespace {

// One row per reviewed card. The name serves twice, as the PNG's file name without .png and as the
// test's suffix, so it must be unique and hold only letters, digits and underscores, which is what
// gtest accepts.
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

// gtest finds this by argument-dependent lookup, so it must stay in Golden's namespace. Without it
// a failing case would be printed as the raw bytes of the struct.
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
    // The sizes are asserted, not just expected, so a mismatch ends the test before the pixels of
    // two differently sized images are compared.
    ASSERT_EQ(card->width, golden->width);
    ASSERT_EQ(card->height, golden->height);

    auto comparison = test::compare_and_keep(*card, *golden, KESTRAVA_TOAST_OUTPUT, g.name);
    EXPECT_TRUE(comparison.ok) << comparison.summary() << "; actual and difference images in "
                               << KESTRAVA_TOAST_OUTPUT;
}

INSTANTIATE_TEST_SUITE_P(Cards, ToastGoldenTest, testing::ValuesIn(kGoldens),
                         [](const testing::TestParamInfo<Golden>& param) {
                             return std::string(param.param.name);
                         });

// Pango substitutes another font when the wanted family is missing, so the test describes the font
// that was really loaded instead of relying on the request.
TEST(ToastGoldenFontsTest, OnlyOpenSansIsSeen) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* wanted =
        pango_font_description_from_string((toast_font_families(17.0f, 600) + " 17px").c_str());
    PangoFont* font = pango_font_map_load_font(map, context, wanted);
    ASSERT_NE(font, nullptr);
    PangoFontDescription* got = pango_font_describe(font);
    EXPECT_STREQ(pango_font_description_get_family(got), "Open Sans");
    // The family string compared above belongs to this description, so it may be freed only after
    // the check.
    pango_font_description_free(got);
    pango_font_description_free(wanted);
    g_object_unref(font);
    g_object_unref(context);
    g_object_unref(map);
}

}  // namespace
}  // namespace kestrava

// A main of its own, because the environment must be in place before any test runs. The paths are
// joined as adjacent literals, so both macros must be string literals.
int main(int argc, char** argv) {
    // Before anything starts fontconfig: the fixed font set and a cache in the build tree.
    setenv("FONTCONFIG_FILE", KESTRAVA_TOAST_FIXTURES "/fonts.conf", 1);
    setenv("XDG_CACHE_HOME", KESTRAVA_TOAST_OUTPUT "/cache", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
