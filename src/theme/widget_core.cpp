/*
 * Gives widgets their identity, space, pointer state and log entry. A widget takes an id, reserves
 * its rectangle, senses the pointer and is then logged, with an Interaction carrying the results
 * from step to step. Ids depend on the order of calls: a widget inserted before others of its kind
 * in the same scope shifts their ids, unless an id scope of its own separates it. Allocation has
 * to come before sensing, because sensing does nothing on an item not marked visible.
 */
#include "theme/widget_core.h"

#include <algorithm>
#include <string>

#include "theme/context_store.h"

namespace kestrava {

namespace {

// Hashed as raw bytes; two 32-bit fields leave no padding whose contents could disturb the hash.
struct IdKey {
    std::uint32_t kind;
    std::uint32_t occurrence;
};

}  // namespace

ImGuiID widget_id(WidgetKind kind) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID scope = window->IDStack.back();
    auto& counts = pass_temp<ImGuiStorage>("widget_ids");
    // The counter's slot uses an occurrence number that widgets do not reach in practice, which
    // keeps its key apart from those of the widget ids.
    const IdKey count_key{static_cast<std::uint32_t>(kind), 0xffffffffu};
    const ImGuiID slot = ImHashData(&count_key, sizeof count_key, scope);
    // A missing counter reads as 0, so the first widget of a kind in a scope hashes occurrence 0
    // and the next one 1.
    const int n = counts.GetInt(slot, 0);
    counts.SetInt(slot, n + 1);
    const IdKey key{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(n)};
    return ImHashData(&key, sizeof key, scope);
}

Interaction allocate_rect(const ImRect& rect, ImGuiID id) {
    Interaction item;
    item.id = id;
    item.rect = rect;
    // Space is reserved before the clipping test, so a widget scrolled out of view still takes its
    // place and the layout does not jump.
    ImGui::ItemSize(rect);
    item.visible = ImGui::ItemAdd(rect, id);
    item.enabled = region_enabled();
    return item;
}

Interaction allocate(ImVec2 size, ImGuiID id) {
    const ImVec2 pos = ImGui::GetCurrentWindow()->DC.CursorPos;
    return allocate_rect(ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), id);
}

void hand_cursor_if(bool hovered) {
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void sense_click(Interaction& item, ImGuiButtonFlags flags) {
    // A clipped item keeps the default false for hovered, held and clicked.
    if (!item.visible) return;
    // ItemAdd does not keep the active id alive in this ImGui; without it a press held
    // over more than one pass loses its click.
    ImGui::KeepAliveID(item.id);
    item.clicked = ImGui::ButtonBehavior(item.rect, item.id, &item.hovered, &item.held, flags);
    hand_cursor_if(item.hovered);
}

void sense_hover(Interaction& item) {
    if (!item.visible) return;
    item.hovered = ImGui::ItemHoverable(item.rect, item.id);
}

Interaction clickable_widget(WidgetKind kind, ImVec2 size) {
    Interaction item = allocate(size, widget_id(kind));
    sense_click(item);
    return item;
}

bool region_enabled() {
    // Reads the flags in force for items being submitted, not those of the last item, so it can be
    // asked before a widget is made.
    return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
}

ImDrawList* painter() { return ImGui::GetWindowDrawList(); }

void log_widget(const Interaction& item, WidgetKind kind, std::string_view label,
                std::uint8_t extra_state) {
    // Leaving early also spares the string copies when logging is off.
    if (!item_log_on() || !item.visible) return;
    LoggedItem logged;
    logged.id = item.id;
    logged.min = item.rect.Min;
    logged.max = item.rect.Max;
    logged.kind = kind;
    logged.label = std::string(label);
    logged.state = extra_state;
    // The pointer bits are added to the caller's extra bits, not put in their place.
    if (item.hovered) logged.state |= item_state::kHovered;
    if (item.held) logged.state |= item_state::kHeld;
    if (item.clicked) logged.state |= item_state::kClicked;
    logged.enabled = item.enabled;
    logged.window = ImGui::GetCurrentWindow()->Name;
    log_item(std::move(logged));
}

void add_space(float points) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += points;
    // Moving the cursor alone would not enlarge the content; raising the maximum makes trailing
    // space count towards the window's content and scroll height. It is not lowered when `points`
    // is negative.
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

void log_text(std::string_view text) {
    if (!item_log_on()) return;
    LoggedItem logged;
    // Id and rectangle come from ImGui's last item, so the call belongs right after the text. The
    // labels add their text without an id, which gives 0 here.
    logged.id = ImGui::GetItemID();
    logged.min = ImGui::GetItemRectMin();
    logged.max = ImGui::GetItemRectMax();
    logged.kind = WidgetKind::Text;
    logged.label = std::string(text);
    logged.window = ImGui::GetCurrentWindow()->Name;
    log_item(std::move(logged));
}

}  // namespace kestrava
