/*
 * Each button here follows one sequence: choose the captions and hotkey text, draw through
 * `sidebar_action_button`, attach a tooltip to the item just drawn, and return whether it was
 * clicked. Nothing is remembered between passes and the engine is never touched, so the caller
 * must act on the returned value in the same pass.
 */
#include "main/status_actions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/key_caps.h"

namespace kestrava {

namespace {

constexpr Color kRecordRed{235, 87, 87, 255};

std::string hotkey_text(bool ctrl, bool alt, bool shift, std::uint32_t key) {
    return fmt::format("{}", fmt::join(hotkey_key_caps(ctrl, alt, shift, key), "+"));
}

// Outside text (file names, FFmpeg lines) goes through "%s", never as the format.
void tooltip(std::string_view text) {
    const std::string owned(text);
    ImGui::SetTooltip("%s", owned.c_str());
}

}  // namespace

bool sidebar_start_button() {
    return sidebar_action_button(Icon::Play, std::nullopt, "Запустить", "Запустить", "Ctrl+F9",
                                 SidebarButtonStyle::Filled(accent_color()))
        .clicked;
}

bool sidebar_save_replay_button(bool enabled, const SaveButtonState& state,
                                const Settings& settings, std::string_view status) {
    // The label doubles as the state: the resting label is swapped for a longer caption with a
    // short fallback, while another label fills both captions and leaves the hotkey empty.
    const bool plain = state.label == "Сохранить";
    const std::string caption = plain ? "Сохранить повтор" : state.label;
    const std::string short_caption = plain ? "Сохранить" : state.label;
    const std::string hotkey =
        plain ? hotkey_text(settings.hk_ctrl, settings.hk_alt, settings.hk_shift, settings.hk_key)
              : std::string();
    ImGui::BeginDisabled(!enabled);
    const Interaction item =
        sidebar_action_button(Icon::DownloadSimple, std::nullopt, caption, short_caption, hotkey,
                              SidebarButtonStyle::Filled(state.colour));
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless asked otherwise. The failure reason
    // needs that flag to stay readable while the button is greyed out; the ordinary hint below
    // does without it and disappears when disabled.
    if (state.label == "Не сохранено") {
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip(status);
    } else if (ImGui::IsItemHovered()) {
        tooltip("Сохранить накопленное с прошлого сохранения в «Повторы»");
    }
    // The click counts only together with `enabled`, so a disabled button returns false whatever
    // the drawing helper reports.
    return enabled && item.clicked;
}

bool sidebar_record_button(bool enabled, const Settings& settings, bool recording) {
    const std::string hotkey =
        hotkey_text(settings.rk_ctrl, settings.rk_alt, settings.rk_shift, settings.rk_key);
    ImGui::BeginDisabled(!enabled);
    const Interaction item =
        recording ? sidebar_action_button(Icon::Dot, std::nullopt, "Остановить", "Стоп", hotkey,
                                          SidebarButtonStyle::Danger())
                  : sidebar_action_button(Icon::Circle, kRecordRed, "Записать", "Записать", hotkey,
                                          SidebarButtonStyle::Neutral());
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered()) {
        tooltip(recording ? "Остановить запись и сохранить в «Записи»"
                          : "Начать обычную запись: длина не ограничена");
    }
    return enabled && item.clicked;
}

}  // namespace kestrava
