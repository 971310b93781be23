// The settings window scenes of tests/ui/scenes drawn by scene_host through the
// program's GL frame against their reviewed images in tests/fixtures/settings_pages
// (scripts/regenerate-settings-goldens.sh writes them). Needs the test display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/scene_runs.h"

namespace kestrava::test {
namespace {

const std::vector<std::string> kWindowScenes = {"settings_general", "settings_appearance",
                                                "settings_about", "settings_footer"};

TEST(SettingsGoldenTest, TheHostListsTheReviewedScenes) {
    const std::vector<std::string> listed = host_scene_names("settings_pages");
    for (const std::string& name : kWindowScenes) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    }
}

class SettingsWindowGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(SettingsWindowGoldenTest, MatchesTheReviewedImage) {
    expect_scene_matches_golden(GetParam(), "settings_pages");
}

INSTANTIATE_TEST_SUITE_P(SettingsGolden, SettingsWindowGoldenTest, testing::ValuesIn(kWindowScenes),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
}  // namespace kestrava::test
