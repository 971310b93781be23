/*
 * Lays out a card's content before the card's height is known. The constructor narrows the ImGui
 * window's right edge and opens a group, and the destructor measures that group, paints the
 * background and restores the edges. Both must run between the same window's Begin and End, with
 * groups opened in between closed again.
 */
#include "player/page_card.h"

namespace kestrava {

PageCard::PageCard(const PageCardLook& look) : look_(look), window_(ImGui::GetCurrentWindow()) {
    top_left_ = ImGui::GetCursorScreenPos();
    right_ = top_left_.x + ImGui::GetContentRegionAvail().x;
    // The content sees the card's inner width as the available width.
    saved_content_right_ = window_->ContentRegionRect.Max.x;
    saved_work_right_ = window_->WorkRect.Max.x;
    window_->ContentRegionRect.Max.x = right_ - look_.margin_x;
    window_->WorkRect.Max.x = right_ - look_.margin_x;

    splitter_.Split(window_->DrawList, 2);
    // Content goes to channel 1 and the background later to channel 0; Merge puts channel 0 first,
    // so the card lies behind.
    splitter_.SetCurrentChannel(window_->DrawList, 1);
    ImGui::SetCursorScreenPos(ImVec2(top_left_.x + look_.margin_x, top_left_.y + look_.margin_y));
    ImGui::BeginGroup();
}

PageCard::~PageCard() {
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + look_.margin_y;
    window_->ContentRegionRect.Max.x = saved_content_right_;
    window_->WorkRect.Max.x = saved_work_right_;

    ImDrawList* painter = window_->DrawList;
    splitter_.SetCurrentChannel(painter, 0);
    const ImVec2 bottom_right(right_, bottom);
    painter->AddRectFilled(top_left_, bottom_right, to_imgui(look_.fill), look_.radius);
    if (look_.stroke) {
        // The stroke lies inside the card's rectangle.
        painter->AddRect(ImVec2(top_left_.x + 0.5f, top_left_.y + 0.5f),
                         ImVec2(bottom_right.x - 0.5f, bottom_right.y - 0.5f),
                         to_imgui(*look_.stroke), look_.radius, 0, 1.0f);
    }
    splitter_.Merge(painter);

    // Going back to the corner lets ItemSize count the whole card, bottom margin included, as one
    // item.
    ImGui::SetCursorScreenPos(top_left_);
    ImGui::ItemSize(ImVec2(right_ - top_left_.x, bottom - top_left_.y));
}

}  // namespace kestrava
