/*
 * Keeps scenes in one program-wide list, searched by exact name so that the first of two equal
 * names wins, and opens the window widgets are drawn in.
 */
#include "ui/scene.h"

namespace kestrava::test {

namespace {

std::vector<Scene>& registry() {
    // Built on first use, so static registrations may run in any order across source files.
    static std::vector<Scene> all;
    return all;
}

}  // namespace

bool register_scene(std::string name, SceneOptions options, std::function<void()> draw) {
    registry().push_back(Scene{std::move(name), options, std::move(draw)});
    return true;
}

const std::vector<Scene>& scenes() { return registry(); }

const Scene* find_scene(std::string_view name) {
    for (const Scene& scene : registry()) {
        if (scene.name == name) return &scene;
    }
    return nullptr;
}

void scene_window(const std::function<void()>& draw) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##scene", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has taken these values; popping before draw keeps them from windows it opens.
    ImGui::PopStyleVar(3);
    draw();
    ImGui::End();
}

}  // namespace kestrava::test
