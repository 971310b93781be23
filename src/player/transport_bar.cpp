/*
 * Lays out the toolbar as one row aligned by hand and hands what the user does in it to the
 * player. transport_bar notes the row's top once, and next_in_row places the following items
 * against it, since their heights differ. Play and speed act on the player directly, while the
 * master volume and its mute are atomics shared with the sound output. The mute button and the
 * master slider write both of them, so that neither leaves the sound silent after the user turned
 * it up.
 */
#include "player/transport_bar.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "player/editor_toolbar.h"
#include "player/master_volume.h"
#include "player/transport_values.h"
#include "theme/buttons.h"
#include "theme/hover_text.h"
#include "theme/palette.h"
#include "theme/slider.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kRowHeight = 30;
constexpr float kTimePoints = 12.5f;
constexpr float kTrackLabelPoints = 13;
constexpr float kMasterSliderWidth = 90;
constexpr float kMasterSliderHeight = 30;
constexpr float kMasterTrackInset = 6;

// Puts the next item of the row on the same line, `height` high and centred on
// the row's buttons.
void next_in_row(float row_top, float height, float gap = -1) {
    // A negative gap makes the toolkit use the style's item spacing.
    ImGui::SameLine(0, gap);
    // Has to follow SameLine, which puts the cursor back at the previous item's height. A divider
    // 24 high in the row of 30 starts 3 points below the top.
    ImGui::SetCursorPosY(row_top + (kRowHeight - height) / 2);
}

void play_button(Player& player) {
    // Read once, so the icon and the hover text agree; the toggle comes last and shows in the next
    // pass.
    const bool playing = player.is_playing();
    const bool clicked =
        toolbar_button(playing ? Icon::Pause : Icon::Play, "", "Пробел", std::nullopt).clicked;
    hover_text(playing ? "Пауза" : "Смотреть");
    if (clicked) player.toggle_playback();
}

void time_readout(const Player& player, PageClock::time_point now, float row_top) {
    const std::string text = transport_time_text(player.time_at(now), player.probe.duration);
    // The gap is 4 wider than the spacing of 6 that transport_bar sets, so 10 points.
    next_in_row(row_top, text_size(Family::Regular, kTimePoints, text).y,
                ImGui::GetStyle().ItemSpacing.x + 4);
    line_label(text, Family::Regular, kTimePoints, theme_color(10));
    hover_text("← и → перематывают на 5 секунд");
}

void speed_button(Player& player, const PlayerKeys& keys) {
    const std::size_t step = speed_step_of(player.speed);
    const std::string caption = speed_caption(player.speed);
    const Interaction item = toolbar_button(Icon::Gauge, caption, "[ ]", std::nullopt);
    // The right click is asked of the last item submitted, so this must come straight after the
    // button and before anything else is drawn.
    const SpeedRequest request{
        .click = item.clicked,
        .faster = keys.faster,
        .slower = keys.slower,
        .right_click = ImGui::IsItemClicked(ImGuiMouseButton_Right),
    };
    hover_text(fmt::format(
        "Скорость {}. Щелчок ускоряет, правая кнопка возвращает обычную скорость. Клавиши [ и ]",
        caption));
    // From 1.0 a click gives 1.5, and from 8.0 it wraps to 0.5. The faster key at 8.0 returns the
    // same step, so the run is not restarted for nothing.
    const std::size_t next = speed_step_after(step, request);
    // The new speed is heard and seen at once: the run restarts at the frozen
    // position, paused or playing as before.
    if (next != step) player.set_speed(kSpeedSteps[next]);
}

void mute_button() {
    // Relaxed order is enough here: the atomics carry only their own values and publish no other
    // data.
    const float volume = master_volume.load(std::memory_order_relaxed);
    // A volume of zero counts as silent even when not muted, so the next click turns the sound on.
    const bool silent = master_muted.load(std::memory_order_relaxed) || volume == 0.0f;
    const bool clicked =
        toolbar_button(silent ? Icon::SpeakerX : Icon::SpeakerHigh, "", "", std::nullopt).clicked;
    hover_text(silent ? "Включить звук" : "Выключить звук");
    if (!clicked) return;
    master_muted.store(!silent, std::memory_order_relaxed);
    // Clearing the mute alone would change nothing at volume 0, so the volume goes to one half.
    // Any other volume is kept through muting and comes back as it was.
    if (volume == 0.0f) master_volume.store(0.5f, std::memory_order_relaxed);
}

// The master volume: a thin track with a fill and a white knob. The sound
// output reads the values at its next callback; decoding never restarts.
void master_slider() {
    Interaction item =
        allocate(ImVec2(kMasterSliderWidth, kMasterSliderHeight), widget_id(WidgetKind::Slider));
    sense_click(item);
    const ImRect& area = item.rect;
    // The inset equals the knob's resting radius, so the knob stays inside the item at both ends.
    // The track is 90 − 12 = 78 wide, and a pointer 39 points along it sets 0.5.
    const float left = area.Min.x + kMasterTrackInset;
    const float width = area.GetWidth() - 2 * kMasterTrackInset;
    if (item.held || item.clicked) {
        master_volume.store(volume_at_pointer(ImGui::GetIO().MousePos.x, left, width),
                            std::memory_order_relaxed);
        // Moving the slider also lifts the mute; otherwise the new volume would be neither heard
        // nor shown.
        master_muted.store(false, std::memory_order_relaxed);
    }
    // Read after the stores above, so the knob follows the pointer in this pass. Muted shows as 0
    // while the stored volume stays untouched.
    const float shown = master_muted.load(std::memory_order_relaxed)
                            ? 0.0f
                            : master_volume.load(std::memory_order_relaxed);
    // Only the painting depends on visibility; the input above has been handled by then.
    if (item.visible) {
        ImDrawList* p = painter();
        const float cy = area.GetCenter().y;
        const float fill_right = left + shown * width;
        p->AddRectFilled(ImVec2(left, cy - 1.5f), ImVec2(left + width, cy + 1.5f),
                         to_imgui(theme_color(7)), 2);
        p->AddRectFilled(ImVec2(left, cy - 1.5f), ImVec2(fill_right, cy + 1.5f),
                         to_imgui(theme_color(13)), 2);
        p->AddCircleFilled(ImVec2(fill_right, cy), item.hovered || item.held ? 7.0f : 6.0f,
                           to_imgui(kWhite));
    }
    log_widget(item, WidgetKind::Slider, "Громкость");
    hover_text(fmt::format("Громкость {:.0f}% (↑ и ↓)", static_cast<double>(shown) * 100.0));
}

void track_volume_row(const char* label, float& volume) {
    // The label keeps the ids of the two rows' sliders apart.
    ImGui::PushID(label);
    const float height = text_size(Family::Regular, kTrackLabelPoints, label).y;
    const float row_top = ImGui::GetCursorPosY();
    // Centres the label in a height of 28: a text 16 high moves down by 6. The slider then returns
    // to the row's own top.
    ImGui::SetCursorPosY(row_top + std::max(0.0f, (28 - height) / 2));
    line_label(label, Family::Regular, kTrackLabelPoints, theme_color(10));
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    double value = volume;
    // The gain goes up to 2.0, so a track can be played at 200%, twice its level.
    const SliderRange range{.minimum = 0.0, .maximum = 2.0, .step = 0.05, .logarithmic = false};
    // The text is made before the slider handles its input, so a changed value is written out in
    // the next pass.
    if (value_slider(value, range, {}, track_volume_text(value))) {
        volume = static_cast<float>(value);
    }
    ImGui::PopID();
}

}  // namespace

void transport_bar(PlayerPage& page, const PlayerKeys& keys,
                   const std::optional<EditRange>& selection, bool& save_request,
                   PageClock::time_point now, NextPass& next) {
    (void)next;  // the bar itself never needs an early pass
    Player& player = page.player;
    ImGui::PushID("transport_bar");
    // Narrows the horizontal spacing for this row only. The style, the group and the id are closed
    // in reverse order at the end, and an early return between them would unbalance the toolkit's
    // stacks.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginGroup();
    const float row_top = ImGui::GetCursorPosY();

    play_button(player);
    time_readout(player, now, row_top);
    next_in_row(row_top, 24, ImGui::GetStyle().ItemSpacing.x + 4);
    toolbar_divider();
    next_in_row(row_top, kRowHeight);
    speed_button(player, keys);
    next_in_row(row_top, kRowHeight);
    mute_button();
    next_in_row(row_top, kMasterSliderHeight);
    master_slider();
    next_in_row(row_top, 24);
    toolbar_divider();
    next_in_row(row_top, kRowHeight);
    edit_buttons(page, selection, keys.cut, keys.mute);
    next_in_row(row_top, kRowHeight);
    undo_button(player, keys.undo);
    next_in_row(row_top, kRowHeight);
    save_clip_row(page, keys.save, save_request);

    // The row spans the whole width of its card.
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosY(row_top);
    // An empty item takes up what is left of the width, so the group reaches the card's edge. It
    // is 0 wide when the buttons already fill the row.
    ImGui::Dummy(ImVec2(std::max(0.0f, ImGui::GetContentRegionAvail().x), kRowHeight));
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void track_volume_rows(float& volume_game, float& volume_voice) {
    ImGui::PushID("track_volumes");
    // EndTable may only be called when BeginTable returned true, while the id is popped either
    // way.
    if (ImGui::BeginTable("##columns", 2, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        track_volume_row("Приложение", volume_game);
        ImGui::TableNextColumn();
        track_volume_row("Голос", volume_voice);
        ImGui::EndTable();
    }
    ImGui::PopID();
}

}  // namespace kestrava
