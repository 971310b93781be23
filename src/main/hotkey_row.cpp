/*
 * Draws one shortcut's key chip with a button beside it that starts or cancels a capture. The row
 * itself assigns no key: it only sets or clears app.hotkey_capture, and its look follows from
 * whether that capture's target is its own.
 */
#include "main/hotkey_row.h"

#include <imgui.h>

#include <utility>

#include "main/app.h"
#include "main/settings_page_rules.h"
#include "platform/keys.h"
#include "theme/nav_and_keys.h"
#include "theme/secondary_button.h"
#include "theme/settings_rows.h"

namespace kestrava {

namespace {

// A new capture for the row: the keys down now are held, so they are never taken.
void start_capture(App& app, HotkeyTarget target) {
    // begin_hotkey_capture calls the lambda before it returns and keeps only the resulting list,
    // so all reads fall between begin_poll and end_poll.
    KeyState& keys = *app.keys;
    keys.begin_poll();
    app.hotkey_capture = begin_hotkey_capture(
        target, app.settings_page, [&keys](std::uint32_t vk) { return keys.is_down(vk); });
    keys.end_poll();
}

}  // namespace

void hotkey_row(App& app, HotkeyTarget target, std::vector<std::string> caps, std::uint32_t key) {
    constexpr float kButtonRoom = 108;
    const bool capturing = app.hotkey_capture && app.hotkey_capture->target == target;
    // Rows share their button labels, so the target's number keeps their ImGui IDs apart.
    ImGui::PushID(static_cast<int>(target));
    ImGui::BeginGroup();
    key_chip(ImGui::GetContentRegionAvail().x - kButtonRoom, caps,
             capturing
                 ? std::optional<std::string_view>("Нажмите клавишу или сочетание. Esc отменит")
                 : std::nullopt);
    ImGui::SameLine();
    if (capturing) {
        if (secondary_button("Отмена")) app.hotkey_capture.reset();
    } else if (secondary_button("Изменить")) {
        start_capture(app, target);
    }
    ImGui::EndGroup();
    ImGui::PopID();
    if (key_unreadable(key))
        hint_text("Эту клавишу программа на Linux не видит: нажмите «Изменить» и выберите другую.");
}

}  // namespace kestrava
