/*
 * Draws context-menu rows, separators, radio options and rules as immediate-mode ImGui pieces. A
 * clickable piece first claims its space and gets an Interaction, is then logged, and paints only
 * if visible; the caller learns of clicks from the return value. No state is kept here between
 * frames, so the caller owns the selection.
 */
#include "theme/menu_pieces.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/text.h"

namespace kestrava {

namespace {

// This size and the radio text size are both in kTextSizes; a size outside that list has no baked
// font of its own.
constexpr float kMenuTextPoints = 15;
constexpr float kMenuMinWidth = 200;
constexpr float kMenuRowHeight = 34;
constexpr float kMenuIconSize = 15;
constexpr Color kRed{235, 87, 87, 255};

constexpr float kRadioTextPoints = 16;
constexpr float kRadioHeight = 30;

// The available width × height, for a row that senses nothing but the pointer.
ImRect hover_only_row(float height) {
    return allocate(ImVec2(ImGui::GetContentRegionAvail().x, height), 0).rect;
}

}  // namespace

float context_menu_width_for(float widest) {
    // Adds 80 around the text: a widest text of 100 needs 180 and gets the minimum 200, one of 150
    // gets 230.
    return std::max(widest + 10 + 40 + 30, kMenuMinWidth);
}

float context_menu_width(std::span<const std::string_view> texts) {
    float widest = 0;
    for (std::string_view text : texts) {
        widest = std::max(widest, text_size(Family::Regular, kMenuTextPoints, text).x);
    }
    return context_menu_width_for(widest);
}

Interaction context_menu_item(Icon icon, std::string_view text, bool danger) {
    Interaction result = clickable_widget(WidgetKind::ContextMenuItem,
                                          ImVec2(ImGui::GetContentRegionAvail().x, kMenuRowHeight));
    // Logged before the visibility check, so a row that is not visible is passed on as well.
    log_widget(result, WidgetKind::ContextMenuItem, text);
    if (!result.visible) {
        return result;
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImRect& r = result.rect;
    Color ink = danger ? kRed : theme_color(10);
    // The ink turns white on hover, because red danger text would vanish on its own red fill.
    if (result.hovered) {
        painter->AddRectFilled(r.Min, r.Max, to_imgui(danger ? kRed : accent_color()), 4);
        ink = kWhite;
    }
    const float cy = (r.Min.y + r.Max.y) / 2;
    const ImVec2 size = text_size(Family::Regular, kMenuTextPoints, text);
    paint_text(painter, ImVec2(r.Min.x + 10, cy - size.y / 2), Family::Regular, kMenuTextPoints,
               ink, text);
    paint_icon(painter, ImVec2(r.Max.x - 18, cy), kMenuIconSize, icon, ink);
    return result;
}

void context_menu_separator() {
    // ImGui sets SkipItems when a window's items need not be submitted, as when it is collapsed;
    // no space is claimed then.
    if (ImGui::GetCurrentWindow()->SkipItems) {
        return;
    }
    const ImRect r = hover_only_row(9);
    // The middle of the 9-unit row is 4.5, so ± 0.5 gives a line one unit thick, from 4 to 5.
    const float cy = (r.Min.y + r.Max.y) / 2;
    ImGui::GetWindowDrawList()->AddRectFilled(
        ImVec2(r.Min.x + 6, cy - 0.5F), ImVec2(r.Max.x - 6, cy + 0.5F), to_imgui(theme_color(8)));
}

bool radio_option(bool selected, std::string_view text, Color label) {
    const ImVec2 text_dims = text_size(Family::Regular, kRadioTextPoints, text);
    // The 32 extra units hold the mark, which spans 2 to 22, and a gap of 10 before the text.
    Interaction result =
        clickable_widget(WidgetKind::InlineRadio, ImVec2(text_dims.x + 32, kRadioHeight));
    log_widget(result, WidgetKind::InlineRadio, text, selected ? item_state::kOn : 0);
    if (!result.visible) {
        return false;
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImRect& r = result.rect;
    const float cy = (r.Min.y + r.Max.y) / 2;
    const ImVec2 mark(r.Min.x + 12, cy);
    if (selected) {
        painter->AddCircleFilled(mark, 10, to_imgui(accent_color()));
        painter->AddCircleFilled(mark, 4, to_imgui(kWhite));
    } else {
        // Radius 9 with a stroke of 2 reaches out to 10, the radius of the selected disc, so both
        // marks have one size. Segment count 0 lets ImGui choose.
        painter->AddCircle(mark, 9, to_imgui(theme_color(result.hovered ? 13 : 11)), 0, 2);
    }
    paint_text(painter,
               ImVec2(r.Min.x + 32, centred_text_top(Family::Regular, kRadioTextPoints, text, cy)),
               Family::Regular, kRadioTextPoints, label, text);
    // True only for a click that would change the choice; the caller must then update `selected`
    // itself.
    return result.clicked && !selected;
}

bool inline_radio(bool selected, std::string_view text) {
    return radio_option(selected, text, theme_color(10));
}

void horizontal_rule() {
    if (ImGui::GetCurrentWindow()->SkipItems) {
        return;
    }
    const ImRect r = hover_only_row(1);
    ImGui::GetWindowDrawList()->AddRectFilled(r.Min, r.Max, to_imgui(theme_color(8)));
}

}  // namespace kestrava
