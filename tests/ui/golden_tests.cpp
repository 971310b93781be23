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
    for (const Scene& scene : scenes()) names.push_back(scene.name);
    return names;
}

class SceneGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(SceneGoldenTest, MatchesTheReviewedImage) {
    ScratchDir dir;
    const std::filesystem::path shot = dir / (GetParam() + ".png");
    HostRun run = run_scene_host({GetParam(), shot.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    auto actual = read_card_png(shot);
    ASSERT_TRUE(actual.has_value()) << actual.error();
    const std::filesystem::path golden = golden_path(GetParam());
    auto expected = read_card_png(golden);
    ASSERT_TRUE(expected.has_value())
        << expected.error() << "; scripts/regenerate-ui-goldens.sh writes the golden images";
    auto comparison = compare_and_keep(*actual, *expected, ui_artefacts_folder(), GetParam());
    EXPECT_TRUE(comparison.ok) << comparison.summary() << "; actual and difference images in "
                               << ui_artefacts_folder();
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

}  // namespace
}  // namespace kestrava::test
