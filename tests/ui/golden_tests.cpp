// Every scene drawn by scene_host through the program's GL frame against its
// reviewed PNG in tests/fixtures/ui_goldens (scripts/regenerate-ui-goldens.sh
// writes them), the draw probe's raster against the GL frame, and pixel checks of
// colours that need no golden. Needs the test display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notify/toast_card_png.h"
#include "support/image_compare.h"
#include "support/scratch.h"
#include "ui/frame_driver.h"
#include "ui/scene.h"
#include "ui/scene_runs.h"

namespace kestrava::test {
namespace {

std::vector<std::string> scene_names() {
    std::vector<std::string> names;
    for (const Scene& scene : scenes()) {
        if (scene.options.goldens == "ui_goldens") names.push_back(scene.name);
    }
    return names;
}

class SceneGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(SceneGoldenTest, MatchesTheReviewedImage) {
    expect_scene_matches_golden(GetParam(), "ui_goldens");
}

INSTANTIATE_TEST_SUITE_P(UiGolden, SceneGoldenTest, testing::ValuesIn(scene_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// The CPU raster of the frame driver's probe paints what OpenGL paints, within the
// golden rule, for fills, blending and text.
TEST(UiGoldenProbeTest, RasterMatchesTheGlFrame) {
    const Scene* scene = find_scene("probe_fills");
    ASSERT_NE(scene, nullptr);
    ScratchDir dir;
    HostRun run = run_scene_host({scene->name, (dir / "gl.png").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    auto gl = read_card_png(dir / "gl.png");
    ASSERT_TRUE(gl.has_value()) << gl.error();

    FrameDriver driver;
    driver.move_mouse(ImVec2(-1, -1));
    for (int i = 0; i < scene->options.frames; ++i) driver.frame_raw(scene->draw);
    DrawProbe probe = driver.drawn();
    probe.set_background(kSceneClearColour);
    auto comparison =
        compare_and_keep(probe.raster(), *gl, ui_artefacts_folder(), "probe_fills.raster");
    EXPECT_TRUE(comparison.ok) << comparison.summary();
}

// A shot of a scene with extra options, and the items it drew.
struct Shot {
    ToastCard image;
    std::string output;
};

Shot shoot(const std::string& scene, std::vector<std::string> options = {}) {
    ScratchDir dir;
    const std::string path = (dir / "shot.png").string();
    std::vector<std::string> args{scene, path, "--print-items"};
    args.insert(args.end(), options.begin(), options.end());
    HostRun run = run_scene_host(args);
    EXPECT_EQ(run.status, 0) << run.output;
    auto image = read_card_png(path);
    EXPECT_TRUE(image.has_value()) << (image ? "" : image.error());
    return Shot{image ? *image : ToastCard{}, run.output};
}

bool near(Color a, Color b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

TEST(UiGoldenPixelTest, CardCentreIsPaletteColourZeroAndTheBackdropDimsIt) {
    Shot shot = shoot("dialog_delete_all");
    ASSERT_EQ(shot.image.width, 1280u);
    EXPECT_EQ(pixel_at(shot.image, 640, 360), color_from_rgb(0x1A1A1C));
    // Palette colour 0 of theme 0 (26, 26, 28) under black at alpha 165.
    const Color dimmed = pixel_at(shot.image, 640, 650);
    EXPECT_TRUE(near(dimmed, Color{9, 9, 10, 255}, 1)) << describe(dimmed);
}

TEST(UiGoldenPixelTest, ThemeSevenPaintsTheLastPalette) {
    Shot shot = shoot("dialog_delete_all", {"--theme", "7"});
    ASSERT_EQ(shot.image.width, 1280u);
    EXPECT_EQ(pixel_at(shot.image, 640, 360), color_from_rgb(0x08090A)) << "Полночь";
}

TEST(UiGoldenPixelTest, ConfirmButtonFollowsTheAccentClampedToTheLast) {
    struct Row {
        const char* accent;
        Color fill;
    };
    for (const Row& row :
         {Row{"0", color_from_rgb(0x5E6AD2)}, Row{"9", color_from_rgb(0xD95B95)}}) {
        Shot shot = shoot("dialog_update_offer", {"--accent", row.accent});
        auto yes = printed_item(shot.output, "filled_button", "Да");
        ASSERT_TRUE(yes.has_value()) << shot.output;
        const Color fill = pixel_at(shot.image, static_cast<int>(yes->min.x) + 4,
                                    static_cast<int>(yes->centre().y));
        EXPECT_EQ(fill, row.fill) << "accent " << row.accent << ": " << describe(fill);
    }
}

// The knob of a switch that is on sits at the track's right end, reaching its
// centre; the pixel just left of the centre is the track alone.
TEST(UiGoldenPixelTest, SwitchTrackThatIsOnIsTheAccent) {
    struct Row {
        const char* accent;
        Color track;
    };
    for (const Row& row :
         {Row{"0", color_from_rgb(0x5E6AD2)}, Row{"4", color_from_rgb(0xE07B34)}}) {
        Shot shot = shoot("widgets_t0_a0", {"--accent", row.accent});
        auto on = printed_item(shot.output, "toggle_switch", "Записывать звук");
        ASSERT_TRUE(on.has_value()) << shot.output;
        const Color track = pixel_at(shot.image, static_cast<int>(on->centre().x) - 1,
                                     static_cast<int>(on->centre().y));
        EXPECT_EQ(track, row.track) << "accent " << row.accent << ": " << describe(track);
    }
}

}  // namespace
}  // namespace kestrava::test
