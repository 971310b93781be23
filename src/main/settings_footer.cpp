#include "main/settings_footer.h"

#include <imgui.h>

#include <algorithm>

#include "engine/capture_lifecycle.h"
#include "engine/capture_params.h"
#include "main/app.h"
#include "main/frame_pass.h"
#include "main/settings_rules.h"
#include "theme/buttons.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr Color kApplyFill = color_from_rgb(0x4CB782);
constexpr float kApplyWidth = 120;
constexpr float kApplyHeight = 34;
constexpr float kButtonGap = 16;
constexpr float kCancelPoints = 13;

constexpr std::string_view kNoticeTitle = "Настройки изменены";
constexpr std::string_view kNoticeText = "Запись перезапустится, несохранённый повтор пропадёт.";

// A button that is only its text, in palette colour 10, with the toolkit's frame
// padding around it; its top-left corner at `pos`.
Interaction text_button(ImVec2 pos, std::string_view text) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 box = text_size(Family::Regular, kCancelPoints, text);
    ImGui::SetCursorScreenPos(pos);
    Interaction item = clickable_widget(WidgetKind::TextButton,
                                        ImVec2(box.x + padding.x * 2, box.y + padding.y * 2));
    if (item.visible) {
        paint_text(painter(), ImVec2(pos.x + padding.x, pos.y + padding.y), Family::Regular,
                   kCancelPoints, theme_color(10), text);
    }
    log_widget(item, WidgetKind::TextButton, text);
    return item;
}

ImVec2 text_button_size(std::string_view text) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 box = text_size(Family::Regular, kCancelPoints, text);
    return ImVec2(box.x + padding.x * 2, box.y + padding.y * 2);
}

}  // namespace

void settings_footer(App& app, FramePass& pass) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetContentRegionAvail().y;
    // The notice column: 12 points, then its two lines, centred as a whole.
    const float column = 12 + text_size(Family::Bold, 15, kNoticeTitle).y +
                         text_size(Family::Regular, 13, kNoticeText).y;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(0.0f, (height - column) / 2)));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Dummy(ImVec2(0, 12));
    settings_changed_notice();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(origin);
    settings_apply_buttons(app, pass);
}

void settings_changed_notice() {
    line_label(kNoticeTitle, Family::Bold, 15, theme_color(13));
    line_label(kNoticeText, Family::Regular, 13, theme_color(11));
}

void settings_apply_buttons(App& app, FramePass& pass) {
    // Laid out from the right: "Применить" last, "Отменить" before it.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float right = origin.x + avail.x;
    const float middle = origin.y + avail.y / 2;

    ImGui::SetCursorScreenPos(ImVec2(right - kApplyWidth, middle - kApplyHeight / 2));
    const bool apply = filled_button("Применить", kApplyFill, kApplyWidth, kApplyHeight).clicked;

    const ImVec2 cancel_size = text_button_size("Отменить");
    const bool cancel = text_button(ImVec2(right - kApplyWidth - kButtonGap - cancel_size.x,
                                           middle - cancel_size.y / 2),
                                    "Отменить")
                            .clicked;

    if (apply) {
        {
            auto settings = app.engine->settings.lock();
            *settings = settings_to_apply(pass.working, pass.snapshot, settings->codec);
        }
        restart_capture(*app.engine, false);
    }
    if (cancel && pass.running) pass.working = apply_capture_fields(pass.working, *pass.running);
}

}  // namespace kestrava
