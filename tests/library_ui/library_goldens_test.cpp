// The library page scenes of tests/ui/scenes drawn by scene_host through the
// program's GL frame against their reviewed images in tests/fixtures/library_pages
// (scripts/regenerate-library-goldens.sh writes them). Needs the test display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/scene_runs.h"

namespace kestrava::test {
namespace {

const std::vector<std::string> kLibraryScenes = {"replays", "empty_tab", "no_match", "item_menu"};

TEST(LibraryGoldenTest, TheHostListsExactlyTheReviewedScenes) {
    EXPECT_EQ(host_scene_names("library_pages"), kLibraryScenes);
}

class LibraryPageGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(LibraryPageGoldenTest, MatchesTheReviewedImage) {
    expect_scene_matches_golden(GetParam(), "library_pages");
}

INSTANTIATE_TEST_SUITE_P(LibraryGolden, LibraryPageGoldenTest, testing::ValuesIn(kLibraryScenes),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
}  // namespace kestrava::test
