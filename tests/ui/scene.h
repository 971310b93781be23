// Scenes: named drawings of widgets or dialogs in fixed states, registered from
// tests/ui/scenes/*.cpp. The scene host draws them through the program's own GL
// frame for the golden images; tests draw them through the frame driver.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::test {

struct SceneOptions {
    std::size_t theme = 0;
    std::size_t accent = 0;
    float scale = 1;
    int frames = 4;    // passes drawn before the shot
    int width = 1280;  // the window, in pixels
    int height = 720;
    std::optional<ImVec2> mouse;    // pointer position in points, none = outside
    int secondary_press_pass = -1;  // the pass the secondary button is down in, -1 none
    // The folder under tests/fixtures that holds the scene's golden image.
    std::string goldens = "ui_goldens";
};

struct Scene {
    std::string name;
    SceneOptions options;
    // Runs once per pass with no window around it (scene_window opens one).
    std::function<void()> draw;
};

// For static registration: `const bool registered = register_scene(...)`.
bool register_scene(std::string name, SceneOptions options, std::function<void()> draw);
const std::vector<Scene>& scenes();
const Scene* find_scene(std::string_view name);

// The full-display window tests and scenes draw widgets in: "##scene", no
// decoration, padding 16, filled with palette colour 0 like the pages' panels.
void scene_window(const std::function<void()>& draw);

}  // namespace kestrava::test
