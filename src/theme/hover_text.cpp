/*
 * Picks the hover text of the last ImGui item by its disabled state and shows it as a tooltip.
 */
#include "theme/hover_text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace kestrava {

std::string_view hovered_text(std::string_view text, std::string_view disabled_text) {
    // Without the flag ImGui reports a disabled item as not hovered.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return {};
    const bool disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    return disabled ? disabled_text : text;
}

void show_hover_text(std::string_view text) {
    if (text.empty()) return;
    // SetTooltip needs a NUL-terminated string, which a view may lack.
    const std::string owned(text);
    ImGui::SetTooltip("%s", owned.c_str());
}

void hover_text(std::string_view text, std::string_view disabled_text) {
    show_hover_text(hovered_text(text, disabled_text));
}

}  // namespace kestrava
