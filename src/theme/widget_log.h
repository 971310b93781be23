// The item log: while switched on (by test hosts only), every widget of the kit
// records its id, rectangle, kind, label and state for the pass, so tests and
// scripts find widgets by label instead of by position.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

enum class WidgetKind : std::uint8_t {
    FilledButton,
    IconTextButton,
    IconButton,
    ToolbarButton,
    ToolbarDivider,
    SidebarActionButton,
    ToggleSwitch,
    CheckRow,
    RadioRow,
    Combo,
    ComboEntry,
    Slider,
    NavItem,
    KeyChip,
    ContextMenuItem,
    InlineRadio,
    ModalBackdrop,
    TitleField,
    DialogButton,
    Text,         // a text the window shows (titles, messages, status labels)
    LibraryTile,  // a library tile, labelled with its file name
    StarArea,     // a tile's star, labelled with its file name
    DateChip,
    ClearButton,  // the clear button of a filter field, labelled with its identity
    SearchField,
    VideoArea,       // the player's picture, which plays and pauses on a click
    TextButton,      // a button that is only its text
    CloseControl,    // a window's close control, labelled with its caption
    SourceCard,      // a card of the source picker, labelled with its title
    PickerTab,       // a tab of the source picker
    AudioChoice,     // a segment of the source picker's sound selector
    CloudThumbnail,  // a Cloud row's picture, which opens the video on the site
};

// The kind as the log prints it, as "filled_button".
std::string_view widget_kind_name(WidgetKind kind);

// Bits of LoggedItem::state.
namespace item_state {
inline constexpr std::uint8_t kHovered = 1;
inline constexpr std::uint8_t kHeld = 2;
inline constexpr std::uint8_t kClicked = 4;
inline constexpr std::uint8_t kOn = 8;  // checked, selected or open
}  // namespace item_state

struct LoggedItem {
    ImGuiID id = 0;
    ImVec2 min;  // rectangle in points
    ImVec2 max;
    WidgetKind kind = WidgetKind::FilledButton;
    std::string label;  // caption, Icon name or the combo's id text
    std::uint8_t state = 0;
    bool enabled = true;
    std::string window;  // the ImGui window it was drawn in

    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Off at start; the product never switches it on.
void set_item_log(bool on);
bool item_log_on();

// Records an item for this pass of the current context; nothing while off.
void log_item(LoggedItem item);

// The items of the current context's latest pass (the one running, or the last
// one once it has ended), in drawing order.
std::span<const LoggedItem> logged_items();

// "item <kind> <label> <x0> <y0> <x1> <y1>", rectangle in whole points.
std::string item_line(const LoggedItem& item);

// Called by the window's frame with the pass's items after each drawn pass.
void set_item_printer(std::function<void(std::span<const LoggedItem>)> printer);
void print_logged_items();

}  // namespace kestrava
