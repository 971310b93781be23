// The settings' Cloud page of a linked channel without the management scope, uploads
// private, drawn by scene_host through the program's GL frame against its reviewed
// image in tests/fixtures/settings_pages (scripts/regenerate-settings-goldens.sh
// writes it). Needs the test display.
#include <gtest/gtest.h>

#include "ui/scene_runs.h"

namespace kestrava::test {
namespace {

TEST(CloudPageGoldenTest, ConnectedWithoutTheManagementScope) {
    expect_scene_matches_golden("settings_cloud_connected", "settings_pages");
}

}  // namespace
}  // namespace kestrava::test
