// The Recording, Microphone, Hotkeys and Storage pages drawn by scene_host through the
// program's GL frame against their reviewed images in tests/fixtures/settings_pages.
// Needs the test display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/scene_runs.h"

namespace kestrava::test {
namespace {

class SettingsPageGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(SettingsPageGoldenTest, MatchesTheReviewedImage) {
    expect_scene_matches_golden(GetParam(), "settings_pages");
}

INSTANTIATE_TEST_SUITE_P(SettingsPages, SettingsPageGoldenTest,
                         testing::Values("settings_recording", "settings_microphone",
                                         "settings_hotkeys", "settings_storage"),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
}  // namespace kestrava::test
