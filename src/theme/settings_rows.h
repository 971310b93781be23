// The pieces of settings pages and hint lines: titled groups on rounded cards,
// labels and hints, the row with an animated on/off switch, and full-width check
// and radio rows.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "theme/widget_core.h"

namespace kestrava {

// A place in a window's painter taken before a group's content is painted and
// filled with its card afterwards, so the card lies behind the content.
struct SettingsGroupSlot {
    ImDrawList* painter = nullptr;
    std::shared_ptr<ImDrawListSplitter> splitter;  // content on channel 1, card on 0
};

// Pushes (slot, top y) on the context's stack of open groups, kept in its
// temporary data under "settings_groups".
void record_settings_group(ImGuiContext* context, SettingsGroupSlot slot, float top_y);

// How many groups are open in the current context; 0 after every whole pass.
std::size_t open_settings_groups();

// Title (bold 20), description (13), 18 points, the card's top, 14 points; the
// group's content follows.
void begin_settings_group(std::string_view title, std::string_view description);
// 6 points, then the card behind the content, 16 points beyond it on both sides.
// With no open group it does nothing at all.
void end_settings_group();
// Closes the open group and starts a card without title or description below it:
// 12 points, the card's top, 14 points.
void begin_untitled_settings_group();

// A bold 14-point label, the description at 12.5 when given, then 4 points.
void setting_label(std::string_view label, std::optional<std::string_view> description);
// A 12.5-point hint in palette colour 12.
void hint_text(std::string_view text);

// A row: label and description on the left, the switch on the right.
void toggle_row(std::string_view label, bool& flag, std::string_view description);
// 34 × 20; a click flips the flag and marks the result changed.
Interaction toggle_switch(bool& flag);

// Full width × 44: box and text; a click flips the flag.
void check_row(bool& flag, std::string_view text);
// Full width × 44: mark and text; true when clicked while not selected.
bool radio_row(bool selected, std::string_view text);

// Whether an animation of the kit is under way this pass (the window asks for
// the next pass soon).
bool widgets_animating();

}  // namespace kestrava
