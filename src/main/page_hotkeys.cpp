// "Горячие клавиши": the three global shortcuts with their change buttons, then the
// fixed keys of the window and of the player for reference.
#include <imgui.h>

#include <array>
#include <initializer_list>
#include <string_view>

#include "main/app.h"
#include "main/hotkey_row.h"
#include "main/settings_pages.h"
#include "theme/key_caps.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

// The members only refer to their data. The array behind the chips lives as long as the static
// tables below; a row made as a temporary and copied out would be left with a dangling list.
struct ReferenceRow {
    std::initializer_list<std::string_view> chips;
    std::string_view text;
};

// Reference text only: these rows bind no keys, so a shortcut changed in the program must be
// changed here by hand. The count is part of the type: an extra row does not compile, but a
// missing one leaves an empty row that still takes its height.
const std::array<ReferenceRow, 3> kWindowKeys{{
    {{"Ctrl", "F9"}, "Остановить или запустить запись"},
    {{"Ctrl", "Shift", "O"}, "Открыть папку с повторами"},
    {{"Esc"}, "Закрыть настройки и окна"},
}};

const std::array<ReferenceRow, 9> kPlayerKeys{{
    {{"Пробел"}, "Смотреть или пауза"},
    {{"←", "→"}, "Назад или вперёд на 5 секунд"},
    {{"[", "]"}, "Медленнее или быстрее"},
    {{"↑", "↓"}, "Громкость"},
    {{"X"}, "Вырезать выделенное"},
    {{"M"}, "Убрать звук у выделенного"},
    {{"Ctrl", "Z"}, "Отменить правку"},
    {{"Ctrl", "S"}, "Сохранить нарезку"},
    {{"F"}, "Во всё окно"},
}};

constexpr float kChipPoints = 13;
// Centred in a row of 30, a chip leaves 3 points above and below.
constexpr float kChipHeight = 24;
constexpr float kChipGap = 4;

// The chips of a fixed row, laid from the right edge leftwards so they read in order.
void hotkey_reference_rows(ImDrawList* p, const ImRect& row, const ReferenceRow& keys) {
    // The right edge of the next chip to place; it moves left as the chips are laid.
    float right = row.Max.x;
    const float top = row.GetCenter().y - kChipHeight / 2;
    // Walks the list backwards, so the last key lands at the edge. With the edge at 400, "S" 8
    // wide and "Ctrl" 26 wide, "S" spans 376 to 400, the edge moves to 372 and "Ctrl" spans 330 to
    // 372.
    for (auto chip = std::rbegin(keys.chips); chip != std::rend(keys.chips); ++chip) {
        const ImVec2 size = text_size(Family::Bold, kChipPoints, *chip);
        // The 16 is 8 points of padding on each side of the text and must stay twice the offset
        // used when the text is painted.
        const float left = right - size.x - 16;
        p->AddRectFilled(ImVec2(left, top), ImVec2(right, top + kChipHeight),
                         to_imgui(theme_color(7)), 5);
        paint_text(p, ImVec2(left + 8, top + (kChipHeight - size.y) / 2), Family::Bold, kChipPoints,
                   theme_color(13), *chip);
        right = left - kChipGap;
    }
}

// One fixed row, 30 high: the action on the left, its chips on the right.
void shortcut_list(const ReferenceRow& keys) {
    // Space is taken before the visibility test, so a row scrolled out of view still counts
    // towards the page's height and the rows below it do not shift.
    const Interaction row =
        allocate(ImVec2(ImGui::GetContentRegionAvail().x, 30), widget_id(WidgetKind::Text));
    if (!row.visible) return;
    ImDrawList* p = painter();
    const ImVec2 size = text_size(Family::Regular, 15, keys.text);
    paint_text(p, ImVec2(row.rect.Min.x, row.rect.GetCenter().y - size.y / 2), Family::Regular, 15,
               theme_color(10), keys.text);
    hotkey_reference_rows(p, row.rect, keys);
    // Only the action's text goes to the item log; the chips are painted without an entry of their
    // own.
    log_widget(row, WidgetKind::Text, keys.text);
}

}  // namespace

// The three changeable rows differ in their target and in the prefix of their fields: hk_ for
// saving, rk_ for recording, uk_ for saving with upload. Target, caps and key must come from the
// same set, or a row would show one shortcut while changing another. Each row gets its key twice,
// once within the caps and once as the plain value.
void hotkeys_page(App& app, Settings& settings) {
    begin_settings_group("Горячие клавиши",
                         "Сочетания работают в игре, даже когда программа свёрнута.");
    setting_label("Сохранить повтор", "Сохраняет накопленное с прошлого сохранения.");
    hotkey_row(
        app, HotkeyTarget::SaveReplay,
        hotkey_key_caps(settings.hk_ctrl, settings.hk_alt, settings.hk_shift, settings.hk_key),
        settings.hk_key);
    add_space(14);
    setting_label("Начать или остановить запись",
                  "Обычная запись в раздел «Записи»: длина не ограничена буфером повтора.");
    hotkey_row(
        app, HotkeyTarget::Record,
        hotkey_key_caps(settings.rk_ctrl, settings.rk_alt, settings.rk_shift, settings.rk_key),
        settings.rk_key);
    add_space(14);
    setting_label("Сохранить и загрузить на YouTube",
                  "Сохраняет повтор и сразу загружает его на подключённый канал.");
    hotkey_row(
        app, HotkeyTarget::SaveAndUpload,
        hotkey_key_caps(settings.uk_ctrl, settings.uk_alt, settings.uk_shift, settings.uk_key),
        settings.uk_key);
    hint_text("Кнопка микрофона назначается на странице «Микрофон».");

    begin_untitled_settings_group();
    setting_label("В окне программы", std::nullopt);
    for (const ReferenceRow& row : kWindowKeys) shortcut_list(row);

    begin_untitled_settings_group();
    setting_label("В плеере", std::nullopt);
    for (const ReferenceRow& row : kPlayerKeys) shortcut_list(row);
    hint_text("Клавиши окна и плеера пока не меняются.");
}

}  // namespace kestrava
