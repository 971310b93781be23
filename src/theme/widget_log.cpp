/*
 * Widgets pass their descriptions to log_item, which appends them to the vector that pass_temp
 * keeps under one key; logged_items returns a view of that same vector, and print_logged_items
 * hands the view to the installed printer. One atomic switch gates recording and printing, while
 * reading needs only a current ImGui context. The printer is process-wide and has no lock of its
 * own.
 */
#include "theme/widget_log.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>

#include "theme/context_store.h"

namespace kestrava {

namespace {

// Atomic, so the switch itself may be flipped from another thread; it does not guard the printer
// or the recorded items.
std::atomic<bool> log_on{false};

constexpr std::string_view kLogKey = "item_log";

// The local static is built on the first call, so a printer can be installed even while other
// globals are still being initialised. The setter assigns through the returned reference.
std::function<void(std::span<const LoggedItem>)>& printer_slot() {
    static std::function<void(std::span<const LoggedItem>)> printer;
    return printer;
}

}  // namespace

// There is no default case, so a compiler that checks switches over enums can point out a kind
// added without a name.
std::string_view widget_kind_name(WidgetKind kind) {
    switch (kind) {
        case WidgetKind::FilledButton:
            return "filled_button";
        case WidgetKind::IconTextButton:
            return "icon_text_button";
        case WidgetKind::IconButton:
            return "icon_button";
        case WidgetKind::ToolbarButton:
            return "toolbar_button";
        case WidgetKind::ToolbarDivider:
            return "toolbar_divider";
        case WidgetKind::SidebarActionButton:
            return "sidebar_action_button";
        case WidgetKind::ToggleSwitch:
            return "toggle_switch";
        case WidgetKind::CheckRow:
            return "check_row";
        case WidgetKind::RadioRow:
            return "radio_row";
        case WidgetKind::Combo:
            return "combo";
        case WidgetKind::ComboEntry:
            return "combo_entry";
        case WidgetKind::Slider:
            return "slider";
        case WidgetKind::NavItem:
            return "nav_item";
        case WidgetKind::KeyChip:
            return "key_chip";
        case WidgetKind::ContextMenuItem:
            return "context_menu_item";
        case WidgetKind::InlineRadio:
            return "inline_radio";
        case WidgetKind::ModalBackdrop:
            return "modal_backdrop";
        case WidgetKind::TitleField:
            return "title_field";
        case WidgetKind::DialogButton:
            return "dialog_button";
        case WidgetKind::Text:
            return "text";
        case WidgetKind::LibraryTile:
            return "library_tile";
        case WidgetKind::StarArea:
            return "star_area";
        case WidgetKind::DateChip:
            return "date_chip";
        case WidgetKind::ClearButton:
            return "clear_button";
        case WidgetKind::SearchField:
            return "search_field";
        case WidgetKind::VideoArea:
            return "video_area";
        case WidgetKind::SourceCard:
            return "source_card";
        case WidgetKind::PickerTab:
            return "picker_tab";
        case WidgetKind::AudioChoice:
            return "audio_choice";
        case WidgetKind::CloudThumbnail:
            return "cloud_thumbnail";
        case WidgetKind::TextButton:
            return "text_button";
        case WidgetKind::CloseControl:
            return "close_control";
    }
    // Reached only by a value that matches no enumerator, such as one made by a cast.
    return "widget";
}

void set_item_log(bool on) { log_on.store(on); }

bool item_log_on() { return log_on.load(); }

void log_item(LoggedItem item) {
    // Tested before pass_temp, so a switched-off log touches no ImGui storage and needs no
    // context.
    if (!item_log_on()) return;
    pass_temp<std::vector<LoggedItem>>(kLogKey).push_back(std::move(item));
}

// The span points into the live vector: a later log_item may reallocate it, so use the span before
// recording more.
std::span<const LoggedItem> logged_items() {
    if (ImGui::GetCurrentContext() == nullptr) return {};
    return pass_temp<std::vector<LoggedItem>>(kLogKey);
}

// The label is written without quotes, so one with spaces spreads over several words; the
// rectangle is the last four words of the line.
std::string item_line(const LoggedItem& item) {
    // Rounds to nearest, halves away from zero: 10.4 gives 10, 10.5 gives 11 and -0.5 gives -1.
    auto whole = [](float v) { return static_cast<long>(std::lround(v)); };
    return fmt::format("item {} {} {} {} {} {}", widget_kind_name(item.kind), item.label,
                       whole(item.min.x), whole(item.min.y), whole(item.max.x), whole(item.max.y));
}

// An empty function removes the printer, since print_logged_items tests it before the call.
void set_item_printer(std::function<void(std::span<const LoggedItem>)> printer) {
    printer_slot() = std::move(printer);
}

void print_logged_items() {
    if (const auto& printer = printer_slot(); printer && item_log_on()) printer(logged_items());
}

}  // namespace kestrava
