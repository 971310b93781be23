/*
 * Draws the general and the appearance page in immediate mode: each pass reads the current value,
 * draws a control for it and writes a click back to the same place. The two notification switches
 * work on Settings directly, while autostart belongs to App and changes only once set_autostart
 * has succeeded. The appearance page passes its theme and accent by reference to two lists of
 * hand-painted tiles, where each number is an index into kThemePalettes or kAccents.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>

#include "main/app.h"
#include "main/settings_pages.h"
#include "notify/notify.h"
#include "theme/accent.h"
#include "theme/hover_text.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

// The clickable size of a card. The miniature fills the upper 86 points and the name sits in the
// remaining 26; paint_theme_card repeats 150 and 86 as literals, so both places must change
// together.
const ImVec2 kThemeCardSize{150, 112};
constexpr float kThemeCardGap = 12;
constexpr float kSwatchSize = 30;
constexpr float kSwatchGap = 10;

// Takes the theme as an argument because each card previews its own palette; theme_color has no
// such argument and would give all the cards the same colours. Both indices must be in range.
ImU32 palette_colour(std::size_t theme, std::size_t n) {
    return to_imgui(color_from_rgb(palette_at(theme).colors[n]));
}

// The miniature of theme `index`: its background, side strip, bars and blocks,
// with the current accent, framed by the selection outline and named below.
void paint_theme_card(const Interaction& item, std::size_t index, bool selected) {
    ImDrawList* p = painter();
    const float x = item.rect.Min.x;
    const float y = item.rect.Min.y;
    p->AddRectFilled(ImVec2(x, y), ImVec2(x + 150, y + 86), palette_colour(index, 0), 8);
    p->AddRectFilled(ImVec2(x, y), ImVec2(x + 44, y + 86), palette_colour(index, 1), 8,
                     ImDrawFlags_RoundCornersLeft);
    // Bars 7 high at a step of 12: the tops fall at y + 8, y + 20 and y + 32, leaving 5 points
    // between them.
    for (int k = 0; k < 3; ++k) {
        const float top = y + 8 + 12.0f * static_cast<float>(k);
        p->AddRectFilled(ImVec2(x + 6, top), ImVec2(x + 38, top + 7),
                         palette_colour(index, k == 0 ? 6 : 5), 2);
    }
    p->AddRectFilled(ImVec2(x + 54, y + 10), ImVec2(x + 94, y + 38), palette_colour(index, 2), 4);
    p->AddRectFilled(ImVec2(x + 100, y + 10), ImVec2(x + 140, y + 38), palette_colour(index, 2), 4);
    p->AddRectFilled(ImVec2(x + 54, y + 60), ImVec2(x + 110, y + 74), to_imgui(accent_color()), 3);
    // The outline comes after the fills, which would otherwise cover its inner edge. Selection
    // outranks hovering: a selected card keeps its accent outline, 2 wide, under the pointer too.
    if (selected) {
        p->AddRect(ImVec2(x, y), ImVec2(x + 150, y + 86), to_imgui(accent_color()), 8, 0, 2);
    } else {
        p->AddRect(ImVec2(x, y), ImVec2(x + 150, y + 86),
                   to_imgui(theme_color(item.hovered ? 11 : 8)), 8, 0, 1);
    }
    const std::string_view name = palette_at(index).name;
    paint_text(p, ImVec2(x + 2, centred_text_top(Family::Regular, 13, name, y + 103)),
               Family::Regular, 13, theme_color(selected ? 13 : 11), name);
}

// The four theme cards in a row that wraps; a click chooses that theme.
void appearance_theme_list(std::uint64_t& theme) {
    // An index past the end of the list marks no card and stays stored until a card is clicked.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kThemeCardGap, kThemeCardGap));
    // Measured before the first card, while the cursor still stands at the left edge of the row.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < kThemePalettes.size(); ++i) {
        // The row wraps when the next card would pass the right edge.
        if (i > 0) {
            ImGui::SameLine();
            // SameLine has already moved the cursor to where this card would start, gap included,
            // and NewLine takes that back. In a width of 500 the cards start at 0, 162 and 324; a
            // fourth at 486 would end at 636, so it opens a second row.
            if (ImGui::GetCursorScreenPos().x + kThemeCardSize.x > right) ImGui::NewLine();
        }
        // Read before the click is applied, so a newly clicked card is painted as selected from
        // the next pass on.
        const bool selected = theme == i;
        Interaction item = clickable_widget(WidgetKind::InlineRadio, kThemeCardSize);
        if (item.visible) paint_theme_card(item, i, selected);
        log_widget(item, WidgetKind::InlineRadio, palette_at(i).name,
                   selected ? item_state::kOn : 0);
        if (item.clicked) theme = i;
    }
    ImGui::PopStyleVar();
}

// The six accent swatches in one row, named in their hover texts.
void appearance_accent_list(std::uint64_t& accent) {
    // Only the horizontal gap is replaced; the vertical one keeps the style's value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(kSwatchGap, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < kAccents.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const bool selected = accent == i;
        Interaction item =
            clickable_widget(WidgetKind::InlineRadio, ImVec2(kSwatchSize, kSwatchSize));
        if (item.visible) {
            const ImVec2 c = item.rect.GetCenter();
            const ImU32 colour = to_imgui(kAccents[i].color);
            // The ring's stroke runs from radius 13 to 15 and so just reaches the edge of the
            // 30-point swatch. The disc shrinks from 11 to 10 when selected or hovered, which
            // leaves 3 points between disc and ring.
            if (selected) painter()->AddCircle(c, 14, colour, 0, 2);
            painter()->AddCircleFilled(c, selected || item.hovered ? 10.0f : 11.0f, colour);
        }
        if (item.hovered) show_hover_text(kAccents[i].name);
        log_widget(item, WidgetKind::InlineRadio, kAccents[i].name, selected ? item_state::kOn : 0);
        if (item.clicked) accent = i;
    }
    ImGui::PopStyleVar();
}

}  // namespace

void general_page(App& app, Settings& settings) {
    begin_settings_group("Общие",
                         "Запуск программы и уведомления. Меняются сразу, запись не "
                         "перезапускается.");
    setting_label("Запуск", std::nullopt);
    // The switch works on a copy, so a difference from app.autostart afterwards means it was
    // flipped in this pass, and app.autostart keeps the last state that was really applied.
    bool autostart = app.autostart;
    toggle_row("Запускать вместе с системой", autostart,
               "После входа в систему программа сразу в трее и держит повтор, окно не "
               "открывается.");
    if (autostart != app.autostart) {
        if (set_autostart(app.autostart_place, autostart)) {
            app.autostart = autostart;
        } else {
            // The switch goes back to the old state in the next pass.
            show_toast(ToastKind::Warning,
                       "Не удалось изменить автозапуск\nНе получилось записать файл автозапуска");
        }
    }

    begin_untitled_settings_group();
    setting_label("Уведомления", "О сохранении повтора, начале и конце записи, ошибках.");
    toggle_row("Звуковой сигнал", settings.sounds,
               "Короткий звук при сохранении, начале записи и ошибках.");
    toggle_row("Плашки на экране", settings.toasts,
               "Уведомление в углу экрана поверх игры. Выключены — ошибки видны только в окне "
               "программы.");
}

void appearance_page(Settings& settings) {
    begin_settings_group("Оформление",
                         "Цвета программы. Меняются сразу, запись при этом не перезапускается.");
    setting_label("Тема", std::nullopt);
    add_space(4);
    appearance_theme_list(settings.theme);
    add_space(16);
    setting_label("Акцент", "Цвет главных кнопок, выбранного и переключателей.");
    add_space(4);
    appearance_accent_list(settings.accent);
}

}  // namespace kestrava
