// What every widget of the kit shares: ids from the widget's kind and its
// occurrence in the current id scope (never from displayed text), allocating a
// rectangle in the current window, click and hover sensing with the pointing
// hand, the enabled state and the painter.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "theme/widget_log.h"

namespace kestrava {

// What a widget hands back: the toolkit's interaction with its rectangle.
struct Interaction {
    ImGuiID id = 0;
    ImRect rect;
    bool hovered = false;
    bool held = false;
    bool clicked = false;  // released over it after a press on it
    bool changed = false;  // the widget's value changed in this pass
    bool enabled = true;
    bool visible = false;  // not clipped away
};

// The next id of that kind in the current id scope for this pass: the kind and
// its occurrence number (the first is 0).
ImGuiID widget_id(WidgetKind kind);

// Reserves `size` at the cursor (ItemSize + ItemAdd). The result's rect is set
// even when the item is clipped (visible false).
Interaction allocate(ImVec2 size, ImGuiID id);
// The same, at a rectangle of the caller's.
Interaction allocate_rect(const ImRect& rect, ImGuiID id);

// Click sensing on an allocated item (ButtonBehavior); shows the pointing hand
// while hovered.
void sense_click(Interaction& item, ImGuiButtonFlags flags = 0);
// Pointer sensing only (ItemHoverable).
void sense_hover(Interaction& item);

// Allocates and senses a clickable widget of the kind in one step.
Interaction clickable_widget(WidgetKind kind, ImVec2 size);

// Not inside BeginDisabled().
bool region_enabled();

// Moves the cursor down by `points` of empty space.
void add_space(float points);

// The painter of the current window.
ImDrawList* painter();

// Records the item in the item log with its label and state bits.
void log_widget(const Interaction& item, WidgetKind kind, std::string_view label,
                std::uint8_t extra_state = 0);

// Records the text just drawn (ImGui's last item) in the item log as a Text item.
void log_text(std::string_view text);

// The pointing hand while the pointer is over the item.
void hand_cursor_if(bool hovered);

}  // namespace kestrava
