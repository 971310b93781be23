/*
 * Draws the editing buttons and the save row, and turns clicks and keys into changes. Cut, mute
 * and undo act on the player at once, while saving merely reports a request through save_request
 * for the caller to carry out. Keys arrive as plain flags that ImGui's disabled state doesn't
 * block, so each handler tests its own condition again before acting.
 */
#include "player/editor_toolbar.h"

#include <imgui.h>

#include "player/export_state.h"
#include "player/transport_values.h"
#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/hover_text.h"
#include "theme/palette.h"
#include "theme/text.h"

namespace kestrava {

namespace {

constexpr const char* kNoSelection = "Сначала выделите фрагмент на шкале";

// The row's status text, vertically centred on the 30-point toolbar buttons.
void status_text(std::string_view text) {
    const FontChoice body = text_style(TextStyle::Body);
    const float height = text_size(body.family, body.points, text).y;
    // Text 20 points high moves down by 5; max keeps text taller than the button from moving up.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (30.0f - height) / 2));
    line_label(text, body.family, body.points, theme_color(11));
}

}  // namespace

void edit_buttons(PlayerPage& page, const std::optional<EditRange>& selection, bool cut_key,
                  bool mute_key) {
    // Taken once, before the buttons, so the disabled state and the handling below agree within a
    // pass.
    const bool selected = selection.has_value();
    ImGui::PushID("edit_buttons");
    ImGui::BeginGroup();
    ImGui::BeginDisabled(!selected);
    const bool cut_clicked = toolbar_button(Icon::Scissors, "Вырезать", "X", std::nullopt).clicked;
    std::string_view tip =
        hovered_text("Убрать выделенный кусок целиком: и видео, и звук", kNoSelection);
    ImGui::SameLine();
    const bool mute_clicked =
        toolbar_button(Icon::SpeakerX, "Без звука", "M", std::nullopt).clicked;
    // Both buttons share one tip, so the mute button is asked for its text just when the cut
    // button gave none.
    if (tip.empty()) {
        tip = hovered_text("Видео остаётся, звук на выделенном участке заглушается", kNoSelection);
    }
    ImGui::EndDisabled();
    show_hover_text(tip);
    ImGui::EndGroup();
    ImGui::PopID();

    // A click and the key in the same pass act once; a cut first empties the
    // selection, so a mute in the same pass finds none.
    if (selected && (cut_clicked || cut_key)) {
        // True files the range as a cut, false as a mute. Both ends are read before the reset
        // because `selection` may refer to page.selection itself.
        page.player.add_range(true, selection->start, selection->end);
        page.selection.reset();
    } else if (selected && (mute_clicked || mute_key)) {
        page.player.add_range(false, selection->start, selection->end);
        page.selection.reset();
    }
}

void undo_button(Player& player, bool undo_key) {
    const bool can_undo = !player.undo_stack.empty();
    ImGui::PushID("undo_button");
    ImGui::BeginDisabled(!can_undo);
    const bool clicked =
        toolbar_button(Icon::ArrowCounterClockwise, "Отменить", "Ctrl+Z", std::nullopt).clicked;
    const std::string_view tip = hovered_text("Отменить (Ctrl+Z)");
    ImGui::EndDisabled();
    show_hover_text(tip);
    ImGui::PopID();
    // Ctrl+Z reaches this line even with the button disabled, so can_undo guards the key as well
    // as the click.
    if (can_undo && (clicked || undo_key)) player.undo();
}

void save_clip_row(const PlayerPage& page, bool save_key, bool& save_request) {
    ImGui::PushID("save_clip_row");
    // The page's own export is tested first: it is counted in running_exports too, and would
    // otherwise show the waiting note instead of its progress. Neither of these two branches
    // touches save_request, so the caller must give it a value beforehand.
    if (page.pending_save) {
        const float progress = page.pending_save->progress ? page.pending_save->progress->get() : 0;
        status_text(save_progress_text(progress));
    } else if (running_exports.load() > 0) {
        status_text("Дождитесь прежней нарезки…");
    } else {
        save_clip_button(has_edits(page.player), save_key, save_request);
    }
    ImGui::PopID();
}

void save_clip_button(bool edits_present, bool save_key, bool& save_request) {
    ImGui::PushID("save_clip_button");
    ImGui::BeginDisabled(!edits_present);
    const bool clicked =
        toolbar_button(Icon::DownloadSimple, "Сохранить", "Ctrl+S", accent_color()).clicked;
    const std::string_view tip = hovered_text(
        "Сохранить нарезку новым файлом в «Нарезках», исходный повтор останется как есть",
        "Сначала вырежьте фрагмент или уберите звук");
    ImGui::EndDisabled();
    show_hover_text(tip);
    ImGui::PopID();
    // Assigned on each call, so a request from an earlier pass is cleared when nothing is pressed
    // now.
    save_request = edits_present && (clicked || save_key);
}

}  // namespace kestrava
