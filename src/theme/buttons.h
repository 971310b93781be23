// The kit's buttons: the filled text button, the icon-and-text link button, the
// round icon button, the player toolbar button and its divider, and the large
// sidebar action button. Each draws in the current ImGui window at the cursor
// and hands back its interaction; the caller acts on a click.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "theme/color.h"
#include "theme/icons.h"
#include "theme/widget_core.h"

namespace kestrava {

// What toolbar buttons show: 0 icon, caption and shortcut chip; 1 icon and
// caption; 2 or more the icon only. The player page sets it from its width
// while it draws its toolbars and puts 0 back afterwards.
extern std::atomic<std::uint8_t> toolbar_compact_level;

// The look of a sidebar action button.
struct SidebarButtonStyle {
    enum class Kind : std::uint8_t { Filled, Neutral, Danger };
    Kind kind = Kind::Neutral;
    Color color;  // the fill of Filled

    static SidebarButtonStyle Filled(Color fill) { return {Kind::Filled, fill}; }
    static SidebarButtonStyle Neutral() { return {Kind::Neutral, {}}; }
    static SidebarButtonStyle Danger() { return {Kind::Danger, {}}; }
};

// Caption in bold 13 on the fill, corner radius 6, darkened while hovered. With
// min_width > 0 exactly min_width × height; otherwise as wide as the caption
// plus padding and at least `height` high.
Interaction filled_button(std::string_view text, Color fill, float min_width, float height);

// Icon and 15-point text, (text width + 42) × 32; palette colour 10 turns to 13
// while hovered.
Interaction icon_text_button(Icon icon, std::string_view text, Color color);

// A 26 × 26 icon button; the icon turns to palette colour 13 while hovered.
Interaction icon_button(Icon icon, Color color);

// Icon, caption and shortcut chip, as toolbar_compact_level allows; 30 high.
Interaction toolbar_button(Icon icon, std::string_view caption, std::string_view shortcut,
                           std::optional<Color> fill);
// The width toolbar_button takes for that caption and shortcut at the current
// compact level, so that rows laid out from the right can be measured first.
float toolbar_button_width(std::string_view caption, std::string_view shortcut);

// A 9 × 24 vertical rule between toolbar buttons.
void toolbar_divider();

// The full available width × 32: icon, caption (or the short caption when it
// does not fit) and the hotkey chip when there is room.
Interaction sidebar_action_button(Icon icon, std::optional<Color> icon_color,
                                  std::string_view caption, std::string_view short_caption,
                                  std::string_view hotkey, SidebarButtonStyle style);

}  // namespace kestrava
