// The player page scenes of tests/ui/scenes drawn by scene_host through the
// program's GL frame against their reviewed images in tests/fixtures/player_pages
// (scripts/regenerate-player-goldens.sh writes them). Needs the test display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/scene_runs.h"

namespace kestrava::test {
namespace {

const std::vector<std::string> kPlayerScenes = {"paused_with_edits", "portrait",
                                                "smallest_window_saved"};

TEST(PlayerGoldenTest, TheHostListsExactlyTheReviewedScenes) {
    EXPECT_EQ(host_scene_names("player_pages"), kPlayerScenes);
}

class PlayerPageGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(PlayerPageGoldenTest, MatchesTheReviewedImage) {
    expect_scene_matches_golden(GetParam(), "player_pages");
}

INSTANTIATE_TEST_SUITE_P(PlayerGolden, PlayerPageGoldenTest, testing::ValuesIn(kPlayerScenes),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
}  // namespace kestrava::test
