// "Хранилище": the media folder (typed or chosen in the desktop's chooser), the
// library's size and the free space, and the automatic cleanup.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "main/app.h"
#include "main/folder_pick.h"
#include "main/settings_page_rules.h"
#include "main/settings_pages.h"
#include "platform/disk_facts.h"
#include "theme/combo.h"
#include "theme/palette.h"
#include "theme/secondary_button.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr std::string_view kNetworkHint =
    "Сетевые папки не поддерживаются: выберите папку на диске этого ПК.";

void storage_folder_row(App& app, std::string& out_dir) {
    // The 108 pixels held back are for the chooser button that SameLine puts after the field, so a
    // wider button needs a larger number here.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 108);
    // The padding applies to the text field only; it is popped before the button is drawn, and
    // every push needs its pop.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 9));
    ImGui::InputText("##out_dir", &out_dir);
    log_text("##out_dir");
    ImGui::PopStyleVar();
    ImGui::SameLine();
    // One chooser at a time; its answer reaches the settings in a later pass.
    const bool open = folder_pick_open(app);
    ImGui::BeginDisabled(open);
    if (secondary_button("Обзор") && !open) start_folder_pick(app, out_dir);
    ImGui::EndDisabled();
}

void cleanup_age_options(std::uint32_t& cleanup_days) {
    // The qualified name is needed: an unqualified call here would find only this one-argument
    // function, which hides the namespace's list of options.
    for (std::uint32_t days : kestrava::cleanup_age_options()) {
        // The day count serves as the ID scope, so entries stay distinct even if two labels read
        // the same.
        ImGui::PushID(static_cast<int>(days));
        if (combo_entry(cleanup_age_label(days), cleanup_days == days)) cleanup_days = days;
        ImGui::PopID();
    }
}

void cleanup_kinds_row(Settings& settings) {
    // EndTable may only follow a BeginTable that returned true, so a table that is not drawn
    // leaves here.
    if (!ImGui::BeginTable("cleanup_kinds", 3, ImGuiTableFlags_SizingStretchSame)) return;
    ImGui::TableNextColumn();
    check_row(settings.cleanup_replays, "Повторы");
    ImGui::TableNextColumn();
    check_row(settings.cleanup_cuts, "Нарезки");
    ImGui::TableNextColumn();
    check_row(settings.cleanup_records, "Записи");
    ImGui::EndTable();
}

}  // namespace

// Draws the page and edits the settings in place, so rows further down already see what the rows
// above changed in the same pass.
void storage_page(App& app, Settings& settings) {
    begin_settings_group("Хранилище",
                         "Куда сохраняются повторы, нарезки и записи и сколько они занимают.");
    setting_label("Папка",
                  "Внутри папки Replays, Clips и Recordings по месяцам. Буфер записи и эскизы "
                  "лежат в скрытой папке .cache.");
    storage_folder_row(app, settings.out_dir);
    // Tested on every pass against the field's current text, so the hint can come and go while a
    // path is still being typed.
    if (is_network_drive(settings.out_dir)) hint_text(kNetworkHint);

    begin_untitled_settings_group();
    setting_label("Место на диске", std::nullopt);
    // The free space is asked for the folder as it now stands in the field, while the three sizes
    // come from the galleries whatever that folder is.
    const std::string usage =
        library_usage_line(app.replays.total_bytes(), app.clips.total_bytes(),
                           app.recordings.total_bytes(), free_disk_space(settings.out_dir));
    text_label(usage, Family::Regular, 14, theme_color(10));
    log_text(usage);

    begin_untitled_settings_group();
    toggle_row("Автоочистка", settings.cleanup_on,
               "Раз в час убирает в Корзину старые файлы. Избранные и загруженные на YouTube "
               "остаются.");
    // Switching the cleanup off only hides the rows below; the chosen age and kinds stay in the
    // settings and are there when it is switched on again.
    if (!settings.cleanup_on) return;
    add_space(10);
    setting_label("Срок", std::nullopt);
    // The label is built before the list is drawn, so a newly picked age shows in the closed combo
    // from the next pass. With 500 pixels available the combo is 400 wide.
    themed_combo("cleanup", cleanup_age_label(settings.cleanup_days),
                 ImGui::GetContentRegionAvail().x * 0.8f,
                 [&] { cleanup_age_options(settings.cleanup_days); });
    add_space(12);
    setting_label("Что чистить", std::nullopt);
    cleanup_kinds_row(settings);
    // Covers the case where the cleanup is on but has nothing to work on.
    if (!settings.cleanup_replays && !settings.cleanup_cuts && !settings.cleanup_records)
        hint_text("Не отмечен ни один раздел: чистить нечего.");
}

}  // namespace kestrava
