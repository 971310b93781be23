#include "theme/overlay.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "theme/backdrop_fold.h"
#include "theme/context_store.h"
#include "theme/widget_core.h"

namespace kestrava {

bool modal_backdrop() {
    // Each backdrop of a pass is a window of its own, so one drawn over another
    // window (a dialog over the settings window) dims that window too.
    int& count = pass_temp<int>("modal_backdrops");
    const std::string name = fmt::format("##modal_backdrop_{}", count++);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 165));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(name.c_str(), nullptr, kFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    record_backdrop(*ImGui::GetWindowDrawList());
    // Only when it appears: raising it every pass would hide an open combo list of
    // the card drawn above it.
    if (ImGui::IsWindowAppearing()) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    }
    Interaction item;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    if (size.x > 0 && size.y > 0) {
        item.clicked = ImGui::InvisibleButton("##backdrop", size);
        item.id = ImGui::GetItemID();
        item.rect = ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
        item.hovered = ImGui::IsItemHovered();
        item.held = ImGui::IsItemActive();
        item.visible = true;
        log_widget(item, WidgetKind::ModalBackdrop, "");
    }
    ImGui::End();
    return item.clicked;
}

}  // namespace kestrava
