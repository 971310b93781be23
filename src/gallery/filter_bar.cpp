/*
 * Draws the header line of a library tab and writes each click or edit straight into the caller's
 * filter values. gallery_filter_header lays out the chips, then passes the whole line's rectangle
 * to gallery_filter_bar, which places its fields from the right edge leftwards. Each clear button
 * is submitted before the field it lies on, so its position is computed from the field's expected
 * rectangle. The filter values belong to the caller; an empty string means no filter.
 */
#include "gallery/filter_bar.h"

#include <imgui_stdlib.h>

#include "theme/combo.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kChipSpacing = 6;
constexpr float kChipPadding = 12;
constexpr float kChipRounding = 16;
constexpr float kChipPoints = 14;
constexpr float kClearSize = 22;
constexpr float kClearInset = 16;
constexpr float kClearRounding = 5;
constexpr float kClearIconSize = 14;
const ImVec2 kSearchPadding{10, 7};
constexpr std::string_view kClearTooltip = "Сбросить";

constexpr const char* kSearchId = "##search";

// The chip is as wide as its label plus 12 on each side. It is logged even when clipped, and only
// the painting depends on visibility.
bool date_chip(std::string_view label, bool selected) {
    const ImVec2 text = text_size(Family::Bold, kChipPoints, label);
    Interaction chip =
        clickable_widget(WidgetKind::DateChip, ImVec2(text.x + 2 * kChipPadding, kDateChipHeight));
    log_widget(chip, WidgetKind::DateChip, label, selected ? item_state::kOn : 0);
    if (chip.visible) {
        const ImRect& r = chip.rect;
        // Selection wins over hovering, so a selected chip keeps its colour under the pointer.
        const std::size_t fill = selected ? 6 : chip.hovered ? 5 : 2;
        painter()->AddRectFilled(r.Min, r.Max, to_imgui(theme_color(fill)), kChipRounding);
        const float top = centred_text_top(Family::Bold, kChipPoints, label, r.GetCenter().y);
        paint_text(painter(), ImVec2(r.Min.x + kChipPadding, top), Family::Bold, kChipPoints,
                   theme_color(selected ? 13 : 11), label);
    }
    return chip.clicked;
}

// The rectangle of a field `width` wide and `height` high whose right edge is
// `right`, centred on the line.
ImRect field_at(const ImRect& line, float right, float width, float height) {
    const float top = line.GetCenter().y - height / 2;
    return ImRect(ImVec2(right - width, top), ImVec2(right, top + height));
}

}  // namespace

bool clear_field_button(const ImRect& field, std::string_view identity) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImVec2 centre(field.Max.x - kClearInset, field.GetCenter().y);
    const ImVec2 half(kClearSize / 2, kClearSize / 2);
    ImRect r(ImVec2(centre.x - half.x, centre.y - half.y),
             ImVec2(centre.x + half.x, centre.y + half.y));
    // Only the visible part of the button reacts to the pointer. The icon below still uses the
    // unclipped centre, so it does not shift when the button is partly scrolled out.
    r.ClipWith(window->ClipRect);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The id also depends on the window's current id stack; two buttons in the same scope need
    // different identities.
    const ImGuiID id = window->GetID(identity.data(), identity.data() + identity.size());
    // A press on the button ends the field's editing first, so the press is ours.
    if (g.ActiveId != 0 && g.ActiveId != id && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        ImGui::IsMouseHoveringRect(r.Min, r.Max) && ImGui::IsWindowHovered()) {
        // While a text field is active ImGui keeps its own copy of the text and would write it
        // back over a cleared string.
        ImGui::ClearActiveID();
    }
    Interaction button;
    button.id = id;
    button.rect = r;
    button.visible = ImGui::ItemAdd(r, id);
    sense_click(button);
    log_widget(button, WidgetKind::ClearButton, identity);
    if (!button.visible) return false;
    painter()->AddRectFilled(r.Min, r.Max, to_imgui(theme_color(button.hovered ? 5 : 2)),
                             kClearRounding);
    paint_icon(painter(), centre, kClearIconSize, Icon::Close,
               theme_color(button.hovered ? 13 : 11));
    // The precision is passed because a string_view need not end in a zero byte.
    if (button.hovered)
        ImGui::SetTooltip("%.*s", static_cast<int>(kClearTooltip.size()), kClearTooltip.data());
    return button.clicked;
}

// The first entry stands for the empty filter; picking a game stores its exact text.
void game_filter_list(std::span<const std::string> games, std::string& game_filter) {
    if (combo_entry(kAllGames, game_filter.empty())) game_filter.clear();
    for (const std::string& game : games) {
        if (combo_entry(game, game_filter == game)) game_filter = game;
    }
}

void gallery_filter_bar(const ImRect& line, std::string& game_filter, std::string& search,
                        std::span<const std::string> games) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // The fields are placed at absolute positions, which moves the layout cursor; both values are
    // needed to undo that at the end.
    const ImVec2 saved_cursor = window->DC.CursorPos;
    const ImVec2 saved_max = window->DC.CursorMaxPos;

    // Matches the height the input takes with the padding pushed below, so the clear button is
    // centred on the real field.
    const float search_height = ImGui::GetFontSize() + 2 * kSearchPadding.y;
    const ImRect search_rect = field_at(line, line.Max.x, kSearchFieldWidth, search_height);
    // Clearing happens before the input is submitted, so the field already shows its hint in this
    // frame.
    if (!search.empty() && clear_field_button(search_rect, "search_clear")) search.clear();
    ImGui::SetCursorScreenPos(search_rect.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, kSearchPadding);
    ImGui::SetNextItemWidth(kSearchFieldWidth);
    // ImGui needs a zero-terminated hint, which the string copy provides.
    const std::string hint(kSearchHint);
    ImGui::InputTextWithHint(kSearchId, hint.c_str(), &search);
    ImGui::PopStyleVar();
    // Gathers the state of the item just submitted for the log; the edit itself has already gone
    // into `search`.
    Interaction field;
    field.id = ImGui::GetItemID();
    field.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    field.visible = ImGui::IsItemVisible();
    field.hovered = ImGui::IsItemHovered();
    field.held = ImGui::IsItemActive();
    log_widget(field, WidgetKind::SearchField, "search");

    // A filter that is set keeps the combo visible even with no games left, otherwise it could not
    // be reset.
    if (!games.empty() || !game_filter.empty()) {
        // Read after the search padding is popped, so this is the combo's own frame height.
        const float combo_height = ImGui::GetFrameHeight();
        // With the line ending at 1000, the search field spans 780 to 1000 and the combo 574 to
        // 774.
        const ImRect combo_rect =
            field_at(line, search_rect.Min.x - kChipSpacing, kGameFilterWidth, combo_height);
        if (!game_filter.empty() && clear_field_button(combo_rect, "game_clear")) {
            game_filter.clear();
        }
        ImGui::SetCursorScreenPos(combo_rect.Min);
        // Taken after the clear button, so a reset shows in the same frame.
        const std::string shown = game_filter.empty() ? std::string(kAllGames) : game_filter;
        themed_combo("game_filter", shown, kGameFilterWidth,
                     [&] { game_filter_list(games, game_filter); });
    }
    // The bar lies within the header line: the layout goes on as the chips left it.
    window->DC.CursorPos = saved_cursor;
    // The extent grows to the line's corner and no further, whatever the fields themselves added.
    window->DC.CursorMaxPos = ImMax(saved_max, ImVec2(line.Max.x, line.Max.y));
}

void gallery_filter_header(DateFilter& date_filter, std::string& game_filter, std::string& search,
                           std::span<const std::string> games) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // Position and width are taken before the chips move the cursor, so the line covers the full
    // content width.
    const ImVec2 start = window->DC.CursorPos;
    const float width = ImGui::GetContentRegionAvail().x;
    // Only the horizontal gap changes; the vertical spacing stays the style's own.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(kChipSpacing, ImGui::GetStyle().ItemSpacing.y));
    bool first = true;
    for (const DateFilter filter : kDateFilters) {
        if (!first) ImGui::SameLine();
        first = false;
        if (date_chip(date_filter_label(filter), date_filter == filter)) date_filter = filter;
    }
    // The chip spacing ends here so that it does not reach the fields or the combo's list.
    ImGui::PopStyleVar();
    const ImRect line(start, ImVec2(start.x + width, start.y + kDateChipHeight));
    gallery_filter_bar(line, game_filter, search, games);
}

}  // namespace kestrava
