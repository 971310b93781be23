/*
 * Draws the notice as a card around one row whose parts differ in height and are each centred on
 * the tallest. Vertical places are computed from the row's remembered top, while the toolkit only
 * advances horizontally. Beyond drawing, its one effect is the action written when the button is
 * clicked.
 */
#include "player/save_notice.h"

#include <imgui.h>

#include <algorithm>

#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/card_frame.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr Color kSavedGreen{76, 183, 130, 255};
constexpr Color kFailedRed{235, 87, 87, 255};
constexpr float kMarkSide = 18;
constexpr float kMessagePoints = 14;
constexpr float kOpenButtonHeight = 30;

// Icon, message and, for a saved clip, "Открыть", centred on one line.
void save_notice_body(const SaveNotice& notice, PlayerAction& action) {
    const float text_height = text_size(Family::Regular, kMessagePoints, notice.message).y;
    // With text 17 high and a button, the row is 30, so the mark starts 6 down and the text 6.5.
    // Without a button the row is 18 and the mark starts at 0.
    const float row_height =
        std::max({kMarkSide, text_height, notice.clip_path ? kOpenButtonHeight : 0.0f});
    const float row_top = ImGui::GetCursorPosY();

    ImGui::SetCursorPosY(row_top + (row_height - kMarkSide) / 2);
    // Read before the dummy item moves the cursor; the dummy reserves the space, and the icon is
    // painted over it.
    const ImVec2 mark = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kMarkSide, kMarkSide));
    paint_icon(painter(), ImVec2(mark.x + kMarkSide / 2, mark.y + kMarkSide / 2), 16,
               notice.success ? Icon::Check : Icon::Info,
               notice.success ? kSavedGreen : kFailedRed);

    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top + (row_height - text_height) / 2);
    line_label(notice.message, Family::Regular, kMessagePoints, theme_color(13));

    // The button depends on the path alone, not on the success flag.
    if (!notice.clip_path) return;
    ImGui::SameLine(0, 8);
    ImGui::SetCursorPosY(row_top + (row_height - kOpenButtonHeight) / 2);
    if (filled_button("Открыть", accent_color(), 0, kOpenButtonHeight).clicked) {
        action = PlayerAction{.kind = PlayerAction::Kind::OpenClip, .path = *notice.clip_path};
    }
}

}  // namespace

void save_notice_card(const SaveNotice& notice, PlayerAction& action) {
    const CardLook look{.fill = theme_color(1),
                        .stroke = theme_color(8),
                        .radius = 10,
                        .margin_x = 14,
                        .margin_y = 10};
    ImGui::PushID("save_notice");
    card_frame(look, [&] { save_notice_body(notice, action); });
    ImGui::PopID();
}

}  // namespace kestrava
