// The widget gallery: every widget of the kit in fixed states, one hovered through
// the scene's pointer, nested settings groups, an open combo list and the 31 icons,
// at two themes and accents, and its first three columns at display scale 1.5.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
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

constexpr float kMargin = 16;
constexpr float kColumnGap = 12;
constexpr float kCardReach = 16;  // how far a settings group's card reaches past its content

void buttons_column(float width) {
    (void)filled_button("Сохранить", accent_color(), 0, 36);
    ImGui::SameLine();
    (void)filled_button("Отмена", theme_color(7), 100, 36);
    (void)icon_text_button(Icon::Folder, "Открыть папку", theme_color(10));
    (void)icon_button(Icon::GearSix, theme_color(12));
    ImGui::SameLine();
    (void)icon_button(Icon::Close, theme_color(12));
    ImGui::SameLine();
    toolbar_divider();
    ImGui::SameLine();
    (void)toolbar_button(Icon::UploadSimple, "Загрузить", "", accent_color());
    (void)toolbar_button(Icon::Scissors, "Нарезать", "Ctrl+X", std::nullopt);
    (void)sidebar_action_button(Icon::VideoCamera, std::nullopt, "Сохранить повтор", "Повтор",
                                "Ctrl+Shift+F10", SidebarButtonStyle::Filled(accent_color()));
    (void)sidebar_action_button(Icon::Monitor, std::nullopt, "Начать запись", "Запись", "",
                                SidebarButtonStyle::Neutral());
    (void)sidebar_action_button(Icon::Power, Color{255, 143, 143, 255}, "Остановить", "Стоп", "F9",
                                SidebarButtonStyle::Danger());
    (void)nav_item(true, Icon::SquaresFour, "Библиотека");
    (void)nav_item(false, Icon::GearSix, "Настройки");
    static const std::vector<std::string> keys{"Ctrl", "Shift", "F10"};
    key_chip(width, keys, std::nullopt);
    key_chip(width, {}, "Нажмите сочетание");
}

void rows_column(GalleryState& s) {
    begin_settings_group("Запись", "Что и как записывать");
    toggle_row("Записывать звук", s.sound, "Звук системы и микрофона");
    toggle_row("Показывать курсор", s.cursor, "");
    check_row(s.notify, "Показывать уведомления");
    check_row(s.unchecked, "Запускать вместе с системой");
    (void)radio_row(true, "60 кадров в секунду");
    (void)radio_row(false, "30 кадров в секунду");
    end_settings_group();
}

// Nested groups around the slider, and under them a combo box whose list is open
// (opened from here in the first pass, it stays open: nothing clicks elsewhere).
void nested_column(GalleryState& s) {
    begin_settings_group("Повтор", "Группа с вложенной");
    begin_settings_group("Длина повтора", "Вложенная группа");
    static const std::vector<SliderMark> marks{{60, "1 мин"}, {900, "15 мин"}, {14400, "4 ч"}};
    (void)value_slider(s.seconds, SliderRange{60, 14400, 60, true}, marks, "15 мин");
    end_settings_group();
    end_settings_group();
    ImGui::Dummy(ImVec2(0, 8));
    const ImGuiID list = combo_popup_id("gallery_combo");
    if (!ImGui::IsPopupOpen(list, ImGuiPopupFlags_None)) ImGui::OpenPopupEx(list);
    (void)themed_combo("gallery_combo", "Микрофон (USB)", 260, [] {
        (void)combo_entry("Микрофон (USB)", true);
        (void)combo_entry("Встроенный", false);
        (void)combo_entry("Гарнитура", false);
    });
}

void menu_column() {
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

struct Column {
    const char* id;
    float width;  // content width in points
    bool groups;  // holds settings groups, whose cards reach past the content
    std::function<void(float)> draw;
};

// Columns side by side from the left, laid out in points; a column that would
// not fit the display whole is left out, so at display scale 1.5 (853 points
// wide) the gallery shows its first three columns uncut.
void columns(const std::vector<Column>& all) {
    const float display = ImGui::GetIO().DisplaySize.x;
    float x = kMargin;
    for (const Column& c : all) {
        const float reach = c.groups ? kCardReach : 0;
        const float outer = c.width + 2 * reach;
        if (x + outer > display - kMargin) break;
        ImGui::SetCursorPos(ImVec2(x, kMargin));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(reach, 0));
        ImGui::BeginChild(c.id, ImVec2(outer, 0), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_AlwaysUseWindowPadding);
        ImGui::PopStyleVar();
        c.draw(c.width);
        ImGui::EndChild();
        x += outer + kColumnGap;
    }
}

void gallery() {
    static GalleryState state;
    static const std::vector<Column> all{
        {"##buttons", 200, false, buttons_column},
        {"##rows", 250, true, [](float) { rows_column(state); }},
        {"##nested", 270, true, [](float) { nested_column(state); }},
        {"##menus", 260, false, [](float) { menu_column(); }},
    };
    scene_window([] { columns(all); });
}

SceneOptions options(std::size_t theme, std::size_t accent, float scale) {
    SceneOptions o;
    o.theme = theme;
    o.accent = accent;
    o.scale = scale;
    o.frames = 8;  // the switches have settled
    // Over the open list's second entry: the list holds the pointer, so nothing
    // under it could show as hovered.
    o.mouse = ImVec2(668, 338);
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
