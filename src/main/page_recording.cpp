// "Запись": the replay length with its size estimate, the encoder, the quality, the
// output height and frame rate, and the pointer.
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_queries.h"
#include "main/app.h"
#include "main/settings_page_rules.h"
#include "main/settings_pages.h"
#include "theme/combo.h"
#include "theme/formatters.h"
#include "theme/settings_rows.h"
#include "theme/slider.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

// The slider works on a double: replay_length_start turns the stored seconds into its position and
// replay_length_value turns a position back. The setting is written only when the slider reports a
// change, so opening the page never alters a stored length. The caption is formatted before the
// drag is applied and catches up in the next pass.
void replay_length_slider(Settings& settings) {
    std::vector<SliderMark> marks;
    for (const ReplayLengthMark& mark : replay_length_marks())
        marks.push_back({static_cast<double>(mark.seconds), std::string(mark.label)});
    double value = replay_length_start(settings.buffer_secs);
    if (value_slider(value, kReplayLengthRange, marks, format_duration_words(settings.buffer_secs)))
        settings.buffer_secs = replay_length_value(value);
}

void codec_options(const std::optional<std::vector<std::string>>& working, std::string& codec) {
    for (const EncoderRow& row : codec_entries(working)) {
        // Passing both ends of the id needs no terminating zero. Keying by the id rather than the
        // position lets an entry keep its ImGui identity when the list of encoders changes.
        ImGui::PushID(row.id.data(), row.id.data() + row.id.size());
        if (combo_entry(row.label, codec == row.id)) codec = row.id;
        ImGui::PopID();
    }
}

void quality_options(std::uint32_t& quality) {
    // A stored quality may lie between the levels: the nearest one is marked, but the stored
    // number stays until a level is clicked. It is worked out before the loop, so a click cannot
    // mark two levels in one pass.
    const std::uint32_t chosen = nearest_quality_level(quality);
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("quality", 3, ImGuiTableFlags_SizingStretchSame)) return;
    for (const QualityLevel& level : quality_levels()) {
        ImGui::TableNextColumn();
        if (radio_row(level.value == chosen, level.label)) quality = level.value;
    }
    ImGui::EndTable();
}

// Serves both the height and the frame rate: the label is shown, the value is stored. A field that
// matches no entry leaves them all unmarked.
void choice_options(const std::vector<ChoiceEntry>& entries, std::uint32_t& field) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (combo_entry(entries[i].label, field == entries[i].value)) field = entries[i].value;
        ImGui::PopID();
    }
}

void resolution_fps_row(App& app, Settings& settings) {
    if (!ImGui::BeginTable("res_fps", 2, ImGuiTableFlags_SizingStretchSame)) return;
    ImGui::TableNextColumn();
    setting_label("Разрешение", std::nullopt);
    // Both lists are built before their combos, and the callbacks only borrow them, so the
    // callbacks must not outlive this function.
    const std::vector<Monitor> monitors = app.engine->monitors.get();
    const std::vector<ChoiceEntry> heights = resolution_entries(settings, monitors);
    // The 12 points taken off separate this combo from the frame rate column.
    themed_combo("res", resolution_text(settings.height), ImGui::GetContentRegionAvail().x - 12,
                 [&] { choice_options(heights, settings.height); });
    ImGui::TableNextColumn();
    setting_label("Частота кадров", std::nullopt);
    const std::vector<ChoiceEntry> rates = fps_entries();
    themed_combo("fps", fps_text(settings.fps), ImGui::GetContentRegionAvail().x,
                 [&] { choice_options(rates, settings.fps); });
    ImGui::EndTable();
}

}  // namespace

void recording_page(App& app, Settings& settings) {
    begin_settings_group("Запись",
                         "Длина повтора и качество изображения. Что записывать — в окне «Что "
                         "записывать» на главной.");
    setting_label("Длительность повтора", "Сколько последних минут попадёт в файл.");
    replay_length_slider(settings);
    add_space(4);
    const bool running = running_settings(*app.engine).has_value();
    // ring_rate pairs a flag with a number. The number is passed on only when the flag is set, so
    // the hint can tell a missing rate from a rate of zero.
    const std::optional<double> rate =
        app.ring_rate.first ? std::optional<double>(app.ring_rate.second) : std::nullopt;
    // Comes after the slider, so the estimate already uses a length changed in this pass.
    hint_text(replay_size_hint(rate, settings.buffer_secs, running));

    begin_untitled_settings_group();
    setting_label("Кодек", std::nullopt);
    // Fetched once, so the combo's caption and its entries agree within a pass even if the
    // engine's list changes meanwhile.
    const std::optional<std::vector<std::string>> working = app.engine->encoders.get();
    themed_combo("codec", codec_shown_text(settings.codec, working),
                 ImGui::GetContentRegionAvail().x * 0.8f,
                 [&] { codec_options(working, settings.codec); });
    hint_text(codec_hint(settings.codec));
    add_space(12);
    setting_label("Качество", std::nullopt);
    quality_options(settings.quality);
    add_space(2);
    hint_text(
        "С высоким качеством файлы примерно в 1,5 раза больше, чем со средним, с экономным "
        "примерно вдвое меньше.");
    add_space(12);
    resolution_fps_row(app, settings);

    begin_untitled_settings_group();
    toggle_row("Показывать курсор", settings.cursor, "Записывать указатель мыши.");
}

}  // namespace kestrava
