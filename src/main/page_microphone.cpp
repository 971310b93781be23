// "Микрофон": the microphone mode, how the sound is laid out in tracks, the input
// device with its refresh button, and the push-to-talk key with its collision warning.
#include <imgui.h>

#include <array>
#include <string_view>

#include "main/app.h"
#include "main/audio_device_list.h"
#include "main/hotkey_row.h"
#include "main/settings_page_rules.h"
#include "main/settings_pages.h"
#include "notify/notify.h"
#include "theme/color.h"
#include "theme/combo.h"
#include "theme/formatters.h"
#include "theme/hover_text.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

struct ModeRow {
    std::string_view text;
    MicMode mode;
};

// The order here is only the order on the page: rows are matched by their mode, not by their
// position.
constexpr std::array<ModeRow, 3> kModes{{
    {"Выключен", MicMode::Off},
    {"Всегда", MicMode::Always},
    {"По кнопке", MicMode::PushToTalk},
}};

// An empty mic_device stands for the default device. In each choice `first` is the id that is
// stored and `second` the name that is shown.
void mic_device_options(std::string& mic_device, const std::vector<AudioDeviceChoice>& devices) {
    if (combo_entry("По умолчанию", mic_device.empty())) mic_device.clear();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // The index keeps entries apart for ImGui even when two devices have the same name.
        ImGui::PushID(static_cast<int>(i));
        if (combo_entry(devices[i].second, devices[i].first == mic_device))
            mic_device = devices[i].first;
        ImGui::PopID();
    }
}

// The device combo and, beside it, the button that lists the devices again.
void mic_device_row(App& app, std::string& mic_device) {
    // This label also stays when the stored id is not in the list; the id itself is left as it is,
    // and no entry is marked in the open combo.
    std::string_view shown = "По умолчанию";
    for (const AudioDeviceChoice& device : app.audio_devices)
        if (device.first == mic_device) {
            shown = device.second;
            break;
        }
    const std::vector<AudioDeviceChoice> devices = app.audio_devices;
    // The 48 leaves room for the 40-point refresh button and 8 points of gap.
    themed_combo("mic", shown, ImGui::GetContentRegionAvail().x - 48,
                 [&] { mic_device_options(mic_device, devices); });
    ImGui::SameLine();
    Interaction refresh = clickable_widget(WidgetKind::IconButton, ImVec2(40, 36));
    if (refresh.visible) {
        painter()->AddRectFilled(refresh.rect.Min, refresh.rect.Max,
                                 to_imgui(theme_color(refresh.hovered ? 5 : 2)), 4);
        paint_icon(painter(), refresh.rect.GetCenter(), 16, Icon::ArrowsClockwise, theme_color(13));
    }
    log_widget(refresh, WidgetKind::IconButton, "Обновить список устройств");
    hover_text("Обновить список устройств");
    // Has to come last: `shown` may point into app.audio_devices, and replacing the list before
    // the combo is drawn would leave it dangling.
    if (refresh.clicked) app.audio_devices = collect_audio_devices();
}

}  // namespace

void microphone_page(App& app, Settings& settings) {
    begin_settings_group("Микрофон",
                         "Голос поверх звука игры. Весь звук или только звук игры — в окне «Что "
                         "записывать».");
    setting_label("Режим", std::nullopt);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    for (const ModeRow& row : kModes) {
        const bool selected = settings.mic_mode == row.mode;
        const bool clicked = radio_row(selected, row.text);
        // A click on a selected row is not reported as a change, but still checks the key.
        const bool pressed = clicked || (selected && ImGui::IsItemClicked(ImGuiMouseButton_Left));
        // Stored before the collision check, which reads the whole settings and so sees the new
        // mode.
        if (clicked) settings.mic_mode = row.mode;
        if (pressed && row.mode == MicMode::PushToTalk && ptt_key_collides(settings))
            show_toast(ToastKind::Warning, ptt_collision_toast(settings.ptt_key));
    }
    // Popped ahead of the early returns below, which would otherwise leave the style stack
    // unbalanced.
    ImGui::PopStyleVar();
    add_space(6);

    const TrackLayoutHint layout = track_layout_hint(settings.mic_mode, settings.system_audio);
    hint_text(layout.text);
    // The layout hint decides whether the device and key rows appear at all.
    if (!layout.rest_shown) return;

    add_space(14);
    setting_label("Устройство ввода", std::nullopt);
    mic_device_row(app, settings.mic_device);

    // Reads the mode after the clicks above, so choosing push-to-talk brings up the key row in the
    // same pass.
    if (settings.mic_mode != MicMode::PushToTalk) return;
    add_space(14);
    setting_label("Кнопка микрофона", "Голос пишется, только пока кнопка зажата.");
    hotkey_row(app, HotkeyTarget::PushToTalk, {key_name(settings.ptt_key)}, settings.ptt_key);
    // The toast above appears once per click; this text stays on the page for as long as the
    // collision lasts.
    if (ptt_key_collides(settings)) {
        constexpr std::string_view kTaken =
            "Эта кнопка уже занята другим сочетанием: нажатие для голоса сработает и как оно. "
            "Назначьте другую.";
        text_label(kTaken, Family::Regular, 14, color_from_rgb(0xEB5757));
        log_text(kTaken);
    }
}

}  // namespace kestrava
