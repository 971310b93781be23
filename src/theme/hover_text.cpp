#include "theme/hover_text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace kestrava {

void hover_text(std::string_view text, std::string_view disabled_text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    const bool disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    const std::string shown(disabled ? disabled_text : text);
    if (shown.empty()) return;
    ImGui::SetTooltip("%s", shown.c_str());
}

}  // namespace kestrava
