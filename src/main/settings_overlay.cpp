#include "main/settings_overlay.h"

#include <imgui_internal.h>

#include <algorithm>

#include "main/app.h"
#include "main/frame_pass.h"
#include "main/settings_window.h"
#include "theme/overlay.h"
#include "theme/palette.h"

namespace kestrava {

namespace {

constexpr float kFreeAround = 64;
constexpr float kLargestWidth = 1240;
constexpr float kLargestHeight = 940;

}  // namespace

ImVec2 settings_window_size(ImVec2 display) {
    return ImVec2(std::clamp(display.x - kFreeAround, 0.0f, kLargestWidth),
                  std::clamp(display.y - kFreeAround, 0.0f, kLargestHeight));
}

void settings_overlay(App& app, FramePass& pass) {
    bool close = modal_backdrop();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 size = settings_window_size(viewport->Size);
    const ImVec2 centre = viewport->GetCenter();
    ImGui::SetNextWindowPos(ImVec2(centre.x - size.x / 2, centre.y - size.y / 2));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##settings_window", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(2);
    // Only when it appears: raising it every pass would hide an open combo list of
    // the window behind it.
    if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    settings_window(size, app, close, pass);
    ImGui::End();
    if (close) app.settings_page = 0;
}

}  // namespace kestrava
