/*
 * Paints a card whose size is known only once its content is laid out. The content goes into the
 * upper of two draw channels first, its measured extent fixes the rectangle, and the fill and
 * stroke go into the lower channel, which the merge places underneath.
 */
#include "theme/card_frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/covered_area.h"

namespace kestrava {

void card_frame(const CardLook& look, const std::function<void()>& content) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(painter, 2);
    splitter.SetCurrentChannel(painter, 1);

    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + look.margin_x, top_left.y + look.margin_y));
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 bottom_right(content_max.x + look.margin_x, content_max.y + look.margin_y);

    splitter.SetCurrentChannel(painter, 0);
    painter->AddRectFilled(top_left, bottom_right, to_imgui(look.fill), look.radius);
    // Only a fill with alpha 255 is recorded, because what lies under a recorded card is left
    // undrawn and would show through a translucent one.
    if (look.fill.a == 255)
        record_opaque_card(*painter, ImRect(top_left, bottom_right), look.radius);
    if (look.stroke) {
        painter->AddRect(ImVec2(top_left.x + 0.5f, top_left.y + 0.5f),
                         ImVec2(bottom_right.x - 0.5f, bottom_right.y - 0.5f),
                         to_imgui(*look.stroke), look.radius, 0, 1.0f);
    }
    splitter.Merge(painter);

    // The group has already moved the cursor past the content, so it returns to the corner for one
    // item that also covers the margins.
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy(ImVec2(bottom_right.x - top_left.x, bottom_right.y - top_left.y));
}

}  // namespace kestrava
