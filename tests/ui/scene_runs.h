// Runs of tests/ui/scene_host from tests: the shot, the items it printed, and the
// golden image of a scene.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/toast_card.h"
#include "theme/color.h"
#include "theme/widget_log.h"

namespace kestrava::test {

// The colour scene_host clears the frame with.
inline constexpr Color kSceneClearColour{8, 8, 8, 255};

struct HostRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// scene_host with these arguments ($KESTRAVA_TEST_BIN/tests/ui/scene_host).
HostRun run_scene_host(const std::vector<std::string>& args);

// tests/fixtures/<folder>/<scene>.png
std::filesystem::path golden_path(std::string_view scene, std::string_view folder = "ui_goldens");

// The names `scene_host --list folder` prints.
std::vector<std::string> host_scene_names(std::string_view folder);

// Draws the scene through scene_host and compares the shot with its golden image
// in tests/fixtures/<folder>, keeping the actual and difference images on failure.
void expect_scene_matches_golden(const std::string& scene, std::string_view folder);

// The "item <kind> <label> x0 y0 x1 y1" lines of a run with --print-items; labels
// hold no blanks in these lines' last four fields, so the label is what lies
// between the kind and them.
struct PrintedItem {
    std::string kind;
    std::string label;
    ImVec2 min;
    ImVec2 max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};
std::vector<PrintedItem> printed_items(std::string_view output);
std::optional<PrintedItem> printed_item(std::string_view output, std::string_view kind,
                                        std::string_view label, int nth = 0);

// A pixel of an image in the card layout (opaque), at whole pixel coordinates.
Color pixel_at(const ToastCard& image, int x, int y);

}  // namespace kestrava::test
