/*
 * Opens two fixed ImGui windows and runs a caller's callback inside each. side_panel and
 * central_panel read the display size and choose place, fill and margins; panel_insets splits the
 * margins into padding and offset, and panel applies them. The calls belong between ImGui's
 * NewFrame and Render.
 */
#include "main/frame_panels.h"

#include <algorithm>

#include "theme/color.h"
#include "theme/palette.h"

namespace kestrava {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoSavedSettings;

void panel(const char* name, ImVec2 pos, ImVec2 size, Color fill, const PanelInsets& insets,
           const std::function<void()>& content) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, insets.padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(fill));
    ImGui::Begin(name, nullptr, kPanelFlags);
    // Begin has already taken the window's padding, border, rounding and fill, so popping here
    // keeps them from leaking into windows that the content opens.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // Indent(0) would indent by the style's spacing.
    if (insets.offset.x > 0) ImGui::Indent(insets.offset.x);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + insets.offset.y);
    content();
    if (insets.offset.x > 0) ImGui::Unindent(insets.offset.x);
    ImGui::End();
}

}  // namespace

// For (32, 24, 22, 12) the padding is (24, 12) and the offset (8, 10), which starts the content at
// (32, 22). The minimum keeps both offsets at zero or more.
PanelInsets panel_insets(float left, float right, float top, float bottom) {
    const ImVec2 padding(std::min(left, right), std::min(top, bottom));
    return {padding, ImVec2(left - padding.x, top - padding.y)};
}

PanelInsets central_insets(bool fullscreen) {
    return fullscreen ? panel_insets(16, 16, 16, 16) : panel_insets(32, 24, 22, 12);
}

void side_panel(const std::function<void()>& content) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    panel("##side", ImVec2(0, 0), ImVec2(kSidePanelWidth, display.y), theme_color(1),
          panel_insets(10, 10, 16, 10), content);
}

void central_panel(bool fullscreen, const std::function<void()>& content) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float left = fullscreen ? 0.0f : kSidePanelWidth;
    // The clamp matters on a display narrower than the sidebar: 200 points would otherwise give a
    // width of -50.
    panel("##central", ImVec2(left, 0), ImVec2(std::max(display.x - left, 0.0f), display.y),
          theme_color(0), central_insets(fullscreen), content);
}

}  // namespace kestrava
