/*
 * Leaves the frame, the popup and the input handling to ImGui's combo and paints the text, outline
 * and chevron over it in theme colours. Ids and style are set before BeginCombo, the box is
 * painted from values taken earlier, and only then does the caller's callback fill an open list.
 * The box and the popup lookup derive their ids the same way, which lets code open a list before
 * its box is drawn.
 */
#include "theme/combo.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kMenuMargin = 6;
constexpr float kEntrySpacing = 2;
constexpr float kListHeight = 320;
constexpr float kChevronHalfWidth = 5;
constexpr float kChevronDepth = 2.5F;
constexpr float kChevronStroke = 1.8F;
constexpr float kBodyPoints = 13.5F;

// The colour as ImGui's own parts of the box draw theirs: faded inside BeginDisabled().
Color faded(Color color) { return scale_color(color, ImGui::GetStyle().Alpha); }

}  // namespace

void combo_chevron(ImDrawList* painter, ImVec2 icon_min, ImVec2 icon_max, bool open) {
    const ImVec2 c((icon_min.x + icon_max.x) / 2, (icon_min.y + icon_max.y) / 2);
    // Screen y grows downwards, so a positive d puts the middle point 5 below the ends and the
    // chevron points down; the negative one turns it over.
    const float d = open ? -kChevronDepth : kChevronDepth;
    const ImVec2 points[] = {ImVec2(c.x - kChevronHalfWidth, c.y - d), ImVec2(c.x, c.y + d),
                             ImVec2(c.x + kChevronHalfWidth, c.y - d)};
    painter->AddPolyline(points, 3, to_imgui(faded(theme_color(13))), ImDrawFlags_None,
                         kChevronStroke);
}

// Repeats the id steps of themed_combo: push `id`, hash the label, then hash the popup name with
// the frame's id as seed. A change to either side alone would make this name a popup that no box
// opens.
ImGuiID combo_popup_id(std::string_view id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImGuiID frame_id = window->GetID("##combo");
    ImGui::PopID();
    // As BeginCombo names its list.
    return ImHashStr("##ComboPopup", 0, frame_id);
}

bool themed_combo(std::string_view id, std::string_view selected, float width,
                  const std::function<void()>& options) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Leaves before anything is pushed, so there is nothing to undo.
    if (window->SkipItems) {
        return false;
    }
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImGuiID frame_id = window->GetID("##combo");
    const ImVec2 pos = window->DC.CursorPos;
    const float height = ImGui::GetFrameHeight();
    const ImRect frame(pos, ImVec2(pos.x + width, pos.y + height));
    ImDrawList* painter = window->DrawList;
    const ImGuiStyle& style = ImGui::GetStyle();
    // `style` refers to the live style, so the text's left edge is taken now, before the pushes
    // below change the frame padding.
    const float text_left = frame.Min.x + style.FramePadding.x;

    // The list's margin comes from the frame padding and window padding in force
    // when it opens; our own stroke replaces the frame border.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kMenuMargin, style.FramePadding.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMenuMargin, kMenuMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::SetNextItemWidth(width);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(FLT_MAX, kListHeight));
    const bool open = ImGui::BeginCombo("##combo", nullptr, ImGuiComboFlags_NoArrowButton);
    // Popped whether or not the list opened, and before the entries are drawn, so they see the
    // caller's padding.
    ImGui::PopStyleVar(3);
    // Filled from the saved id and rectangle instead of last-item queries, because an open
    // BeginCombo has already begun the list's window. Painting goes through the saved `painter`
    // for the same reason: it still belongs to the window of the box.
    Interaction item;
    item.id = frame_id;
    item.rect = frame;
    item.visible = frame.Overlaps(window->ClipRect);
    item.enabled = region_enabled();
    item.hovered = ImGui::GetCurrentContext()->HoveredId == frame_id;
    hand_cursor_if(item.hovered);

    if (item.visible) {
        painter->AddRect(frame.Min, frame.Max, to_imgui(faded(white_alpha(16))),
                         style.FrameRounding, ImDrawFlags_None, 1);
        const ImVec2 icon_min(frame.Max.x - height, frame.Min.y);
        // The chevron takes a square as wide as the box is high, and the text is cut off before
        // it: a box 200 wide and 30 high leaves 170 for padding and text.
        painter->PushClipRect(frame.Min, ImVec2(icon_min.x, frame.Max.y), true);
        const ImVec2 size = text_size(Family::Regular, kBodyPoints, selected);
        paint_text(painter, ImVec2(text_left, (frame.Min.y + frame.Max.y - size.y) / 2),
                   Family::Regular, kBodyPoints, faded(theme_color(10)), selected);
        painter->PopClipRect();
        combo_chevron(painter, icon_min, frame.Max, open);
    }
    log_widget(item, WidgetKind::Combo, id, open ? item_state::kOn : 0);

    // EndCombo may be called only when BeginCombo returned true; the id pushed at the top is
    // popped on both paths.
    if (open) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, kEntrySpacing));
        options();
        ImGui::PopStyleVar();
        ImGui::EndCombo();
    }
    ImGui::PopID();
    return open;
}

bool combo_entry(std::string_view text, bool selected) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const ImVec2 size = text_size(Family::Regular, kBodyPoints, text);
    // Taken before Selectable moves the cursor on; the text is painted here afterwards, over the
    // highlight.
    const ImVec2 text_pos = window->DC.CursorPos;
    // The displayed text takes no part in the id that Selectable hashes from its constant label.
    ImGui::PushOverrideID(widget_id(WidgetKind::ComboEntry));
    Interaction item;
    // Width 0 stretches the entry across the list. With no flags set, a click also closes the
    // popup.
    item.clicked = ImGui::Selectable("##entry", selected, 0, ImVec2(0, size.y));
    // These queries describe the last item, so they must follow Selectable before another item is
    // submitted.
    item.id = ImGui::GetItemID();
    item.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    item.hovered = ImGui::IsItemHovered();
    item.held = ImGui::IsItemActive();
    item.visible = ImGui::IsItemVisible();
    item.enabled = region_enabled();
    ImGui::PopID();
    hand_cursor_if(item.hovered);
    if (item.visible) {
        paint_text(window->DrawList, text_pos, Family::Regular, kBodyPoints, faded(theme_color(10)),
                   text);
    }
    // The logged state tells which entry is the current choice, not whether it was clicked in this
    // pass.
    log_widget(item, WidgetKind::ComboEntry, text, selected ? item_state::kOn : 0);
    return item.clicked;
}

std::vector<ImVec2> layout_option_texts(Family family, float points,
                                        std::span<const std::string_view> texts) {
    std::vector<ImVec2> sizes;
    sizes.reserve(texts.size());
    for (std::string_view text : texts) {
        sizes.push_back(text_size(family, points, text));
    }
    return sizes;
}

}  // namespace kestrava
