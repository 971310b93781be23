/*
 * Draws two widgets by hand on the window's draw list: a selectable row of icon and text, and a
 * filled strip that shows either a prompt or a run of key caps. Both reserve their rectangle
 * first, return early when it is not visible, and centre measured text on the rectangle's middle
 * line. nav_item keeps no selection of its own: the caller passes it in and reads the click from
 * the returned Interaction.
 */
#include "theme/nav_and_keys.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "theme/palette.h"
#include "theme/text.h"

namespace kestrava {

namespace {

constexpr float kNavHeight = 30;
constexpr float kNavTextPoints = 13.5F;
constexpr float kNavIconSize = 15;

constexpr float kChipPadX = 10;
constexpr float kChipPadY = 6;
// Least content height of the chip; with kChipPadY above and below, the chip comes to at least 28
// + 12 = 40.
constexpr float kChipRowMin = 28;
constexpr float kCapPadX = 10;
constexpr float kCapPadY = 3;
constexpr float kBodyPoints = 13.5F;

}  // namespace

Interaction nav_item(bool selected, Icon icon, std::string_view text) {
    Interaction result =
        clickable_widget(WidgetKind::NavItem, ImVec2(ImGui::GetContentRegionAvail().x, kNavHeight));
    // Comes before the visibility test, so an entry that is not visible still reaches the log;
    // key_chip logs only what it draws.
    log_widget(result, WidgetKind::NavItem, text, selected ? item_state::kOn : 0);
    if (!result.visible) {
        return result;
    }
    const bool lit = result.hovered || selected;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImRect& r = result.rect;
    // Selection is tested first, so hovering the selected entry does not swap its stronger fill
    // for the hover one.
    if (selected) {
        painter->AddRectFilled(r.Min, r.Max, to_imgui(white_alpha(14)), 5);
    } else if (result.hovered) {
        painter->AddRectFilled(r.Min, r.Max, to_imgui(white_alpha(7)), 5);
    }
    const float cy = (r.Min.y + r.Max.y) / 2;
    paint_icon(painter, ImVec2(r.Min.x + 16, cy), kNavIconSize, icon, theme_color(lit ? 13 : 12));
    const ImVec2 size = text_size(Family::Regular, kNavTextPoints, text);
    paint_text(painter, ImVec2(r.Min.x + 34, cy - size.y / 2), Family::Regular, kNavTextPoints,
               theme_color(lit ? 13 : 11), text);
    return result;
}

void key_chip(float width, std::span<const std::string> keys,
              std::optional<std::string_view> prompt) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return;
    }
    // The item's height has to be known before it is allocated, so the text is measured here and
    // again while painting, with the same fonts. A key text 18 high needs 18 + 6 = 24, so the row
    // stays 28; one 24 high needs 30 and makes the chip 42.
    float content_height = 0;
    if (prompt) {
        content_height = text_size(Family::Regular, kBodyPoints, *prompt).y;
    } else {
        for (const std::string& key : keys) {
            content_height = std::max(content_height,
                                      text_size(Family::Bold, kBodyPoints, key).y + 2 * kCapPadY);
        }
    }
    const float row_height = std::max(kChipRowMin, content_height);
    const Interaction item = allocate(ImVec2(width, row_height + 2 * kChipPadY), 0);
    if (!item.visible) {
        return;
    }
    const ImRect& bb = item.rect;
    ImDrawList* painter = window->DrawList;
    painter->AddRectFilled(bb.Min, bb.Max, to_imgui(theme_color(2)), 4);
    const float cy = bb.Min.y + kChipPadY + row_height / 2;
    const float right = bb.Max.x - kChipPadX;
    // Prompt or caps wider than the chip are cut at the side padding, not wrapped or shrunk. Both
    // branches below run to the matching pop.
    painter->PushClipRect(ImVec2(bb.Min.x + kChipPadX, bb.Min.y), ImVec2(right, bb.Max.y), true);
    std::string label;
    if (prompt) {
        const ImVec2 size = text_size(Family::Regular, kBodyPoints, *prompt);
        paint_text(painter, ImVec2(bb.Min.x + kChipPadX, cy - size.y / 2), Family::Regular,
                   kBodyPoints, theme_color(11), *prompt);
        label = *prompt;
    } else {
        float x = bb.Min.x + kChipPadX;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        for (const std::string& key : keys) {
            const ImVec2 size = text_size(Family::Bold, kBodyPoints, key);
            const ImVec2 cap_min(x, cy - size.y / 2 - kCapPadY);
            const ImVec2 cap_max(x + size.x + 2 * kCapPadX, cy + size.y / 2 + kCapPadY);
            painter->AddRectFilled(cap_min, cap_max, to_imgui(theme_color(7)), 4);
            paint_text(painter, ImVec2(x + kCapPadX, cap_min.y + kCapPadY), Family::Bold,
                       kBodyPoints, theme_color(13), key);
            x = cap_max.x + spacing;
            // The logged text grows with the caps: "Ctrl" and "K" become "Ctrl+K".
            label += label.empty() ? key : "+" + key;
        }
    }
    painter->PopClipRect();
    log_widget(item, WidgetKind::KeyChip, label);
}

}  // namespace kestrava
