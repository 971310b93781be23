// Plain scenes for the host itself: fills and text at known places.
#include <imgui.h>

#include "theme/color.h"
#include "theme/palette.h"
#include "ui/scene.h"

namespace kestrava::test {
namespace {

const bool registered = register_scene("probe_fills", SceneOptions{}, [] {
    scene_window([] { ImGui::TextUnformatted("Сцена: заливки и текст"); });
    ImDrawList* list = ImGui::GetForegroundDrawList();
    list->AddRectFilled(ImVec2(100, 100), ImVec2(300, 200), IM_COL32(255, 0, 0, 255));
    list->AddRectFilled(ImVec2(100, 100), ImVec2(300, 200), IM_COL32(0, 0, 255, 128));
});

}  // namespace
}  // namespace kestrava::test
