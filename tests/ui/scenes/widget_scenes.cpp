// The widget gallery: every widget of the kit in fixed states, one hovered through
// the scene's pointer, nested settings groups and the 31 icons, at two themes and
// accents and at display scale 1.5.
#include <imgui.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/combo.h"
#include "theme/icons.h"
#include "theme/menu_pieces.h"
#include "theme/nav_and_keys.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/slider.h"
#include "ui/scene.h"

namespace kestrava::test {
namespace {

struct GalleryState {
    bool sound = true;
    bool cursor = false;
    bool notify = true;
    bool unchecked = false;
    double seconds = 900;
};

void column(const char* id, float x, float width, const std::function<void()>& draw) {
    ImGui::SetCursorPos(ImVec2(x, 16));
    ImGui::BeginChild(id, ImVec2(width, 0), false, ImGuiWindowFlags_NoBackground);
    draw();
    ImGui::EndChild();
}

void buttons_column() {
    (void)filled_button("Сохранить", accent_color(), 0, 36);
    ImGui::SameLine();
    (void)filled_button("Отмена", theme_color(7), 100, 36);
    (void)icon_text_button(Icon::Folder, "Открыть папку", theme_color(10));
    (void)icon_button(Icon::GearSix, theme_color(12));
    ImGui::SameLine();
    (void)icon_button(Icon::Close, theme_color(12));
    (void)toolbar_button(Icon::Scissors, "Нарезать", "Ctrl+X", std::nullopt);
    ImGui::SameLine();
    toolbar_divider();
    ImGui::SameLine();
    (void)toolbar_button(Icon::UploadSimple, "Загрузить", "", accent_color());
    (void)sidebar_action_button(Icon::VideoCamera, std::nullopt, "Сохранить повтор", "Повтор",
                                "Ctrl+Shift+F10", SidebarButtonStyle::Filled(accent_color()));
    (void)sidebar_action_button(Icon::Monitor, std::nullopt, "Начать запись", "Запись", "",
                                SidebarButtonStyle::Neutral());
    (void)sidebar_action_button(Icon::Power, Color{255, 143, 143, 255}, "Остановить", "Стоп", "F9",
                                SidebarButtonStyle::Danger());
    (void)nav_item(true, Icon::SquaresFour, "Библиотека");
    (void)nav_item(false, Icon::GearSix, "Настройки");
    static const std::vector<std::string> keys{"Ctrl", "Shift", "F10"};
    key_chip(240, keys, std::nullopt);
    key_chip(240, {}, "Нажмите сочетание");
}

void settings_column(GalleryState& s) {
    begin_settings_group("Запись", "Что и как записывать");
    toggle_row("Записывать звук", s.sound, "Звук системы и микрофона");
    toggle_row("Показывать курсор", s.cursor, "");
    check_row(s.notify, "Показывать уведомления");
    check_row(s.unchecked, "Запускать вместе с системой");
    (void)radio_row(true, "60 кадров в секунду");
    (void)radio_row(false, "30 кадров в секунду");
    begin_settings_group("Длина повтора", "Вложенная группа");
    static const std::vector<SliderMark> marks{{60, "1 мин"}, {900, "15 мин"}, {14400, "4 ч"}};
    (void)value_slider(s.seconds, SliderRange{60, 14400, 60, true}, marks, "15 мин");
    end_settings_group();
    end_settings_group();
}

void menu_column() {
    (void)themed_combo("gallery_combo", "Микрофон (USB)", 260, [] {
        (void)combo_entry("Микрофон (USB)", true);
        (void)combo_entry("Встроенный", false);
    });
    (void)context_menu_item(Icon::PencilSimple, "Переименовать", false);
    context_menu_separator();
    (void)context_menu_item(Icon::Trash, "Удалить", true);
    (void)inline_radio(true, "Да");
    ImGui::SameLine();
    (void)inline_radio(false, "Нет");
    horizontal_rule();
    // The icons, eight a row.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i < kIconCount; ++i) {
        const ImVec2 centre(origin.x + 14 + static_cast<float>(i % 8) * 30,
                            origin.y + 14 + static_cast<float>(i / 8) * 30);
        paint_icon(ImGui::GetWindowDrawList(), centre, 15, static_cast<Icon>(i), theme_color(13));
    }
    ImGui::Dummy(ImVec2(240, 4 * 30));
}

void gallery() {
    static GalleryState state;
    scene_window([] {
        column("##buttons", 16, 320, buttons_column);
        column("##settings", 352, 440, [] { settings_column(state); });
        column("##menus", 808, 300, menu_column);
    });
}

SceneOptions options(std::size_t theme, std::size_t accent, float scale) {
    SceneOptions o;
    o.theme = theme;
    o.accent = accent;
    o.scale = scale;
    o.frames = 8;              // the switches have settled
    o.mouse = ImVec2(60, 34);  // over the first button
    return o;
}

const bool registered = [] {
    register_scene("widgets_t0_a0", options(0, 0, 1), gallery);
    register_scene("widgets_t3_a4", options(3, 4, 1), gallery);
    register_scene("widgets_t0_a0_s15", options(0, 0, 1.5f), gallery);
    return true;
}();

}  // namespace
}  // namespace kestrava::test
