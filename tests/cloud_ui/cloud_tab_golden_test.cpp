// The Cloud tab's scenes of tests/ui/scenes drawn by scene_host through the program's
// GL frame against their reviewed images in tests/fixtures/cloud_pages
// (scripts/regenerate-ui-goldens.sh build-test cloud_pages writes them). Needs the
// test display.
#include <gtest/gtest.h>

#include <string>

#include "ui/scene_runs.h"

namespace kestrava::test {
namespace {

class CloudTabGoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(CloudTabGoldenTest, MatchesTheReviewedImage) {
    expect_scene_matches_golden(GetParam(), "cloud_pages");
}

INSTANTIATE_TEST_SUITE_P(CloudGolden, CloudTabGoldenTest,
                         testing::Values("cloud_tab_rows", "cloud_tab_not_connected"),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
}  // namespace kestrava::test
