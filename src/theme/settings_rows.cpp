/*
 * Builds settings pages from stacked rows and slides a card behind each group once its height is
 * known. Opening a group splits the draw list into two channels and pushes a slot on a per-context
 * stack; closing pops the slot, paints the card on the back channel and merges, so a group must be
 * closed in the window that opened it. Switches keep their progress in ImGui's state storage and
 * raise a per-pass flag while they move, which widgets_animating reports. Check and radio rows
 * share one background and text helper.
 */
#include "theme/settings_rows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "theme/accent.h"
#include "theme/context_store.h"
#include "theme/covered_area.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/style.h"
#include "theme/text.h"

namespace kestrava {

namespace {

constexpr std::string_view kGroupsKey = "settings_groups";

struct OpenGroup {
    SettingsGroupSlot slot;
    float top = 0;
};

using GroupStack = std::vector<OpenGroup>;

// Handed out by reference: switch_position raises it and widgets_animating reads it, so the reader
// has to run after the switches of the pass.
bool& animating_flag() { return pass_temp<bool>("widgets_animating"); }

// The switch's eased position: linear progress towards the flag, kept per id.
float switch_position(ImGuiID id, bool flag, bool flipped_now) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Hashing with the widget's id as seed gives each switch its own pair of storage entries.
    const ImGuiID key = ImHashStr("toggle_progress", 0, id);
    const ImGuiID seen_key = ImHashStr("toggle_seen", 0, id);
    const float target = flag ? 1.0f : 0.0f;
    float t = storage->GetFloat(key, target);
    // The first pass of an id starts at the target, so a switch that is already on does not slide
    // when its page opens.
    if (!storage->GetBool(seen_key, false)) {
        storage->SetBool(seen_key, true);
        t = target;
    } else if (!flipped_now && t != target) {
        // A full travel takes kAnimationTime: if a pass lasts a quarter of it, t runs 0, 0.25,
        // 0.5, 0.75, 1. The limits make t land exactly on the target, which ends the animation. In
        // the pass of the click t stays put, and a flip midway turns back from where t stands.
        const float step = ImGui::GetIO().DeltaTime / kAnimationTime;
        t = flag ? std::min(1.0f, t + step) : std::max(0.0f, t - step);
    }
    storage->SetFloat(key, t);
    if (t != target) animating_flag() = true;
    // Cubic ease-out, fast at first and slow at the end: t = 0.5 gives u = -0.5 and a position of
    // 0.875, while 0 and 1 map to themselves.
    const float u = t - 1.0f;
    return u * u * u + 1.0f;
}

Interaction switch_widget(bool& flag, std::string_view label) {
    Interaction item = clickable_widget(WidgetKind::ToggleSwitch, ImVec2(34, 20));
    // The flip comes before the position, the painting and the log, so all three use the new value
    // in the same pass.
    if (item.clicked) {
        flag = !flag;
        item.changed = true;
        ImGui::MarkItemEdited(item.id);
    }
    // Called outside the visibility test, so the progress also advances while the switch is not
    // visible.
    const float h = switch_position(item.id, flag, item.changed);
    if (item.visible) {
        const ImRect& r = item.rect;
        painter()->AddRectFilled(r.Min, r.Max,
                                 to_imgui(mix_opaque(theme_color(7), accent_color(), h)), 10.0f);
        // The knob's centre runs from 10 inside the left edge to 10 inside the right, which is 10
        // to 24 on a width of 34; at h = 0.875 it is at 22.25.
        const float x = (r.Min.x + 10) * (1 - h) + h * (r.Max.x - 10);
        painter()->AddCircleFilled(ImVec2(x, r.GetCenter().y), 7.0f, to_imgui(kWhite), 24);
    }
    log_widget(item, WidgetKind::ToggleSwitch, label, flag ? item_state::kOn : 0);
    return item;
}

// The row shared by check and radio rows: background and text.
Interaction option_row(WidgetKind kind) {
    // Keeps the width positive when the window has no room left.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return clickable_widget(kind, ImVec2(width, 44));
}

void option_row_look(const Interaction& item, std::string_view text) {
    const ImRect& r = item.rect;
    const Color fill = item.hovered ? theme_color(5) : scale_color(theme_color(1), 0.9f);
    painter()->AddRectFilled(r.Min, r.Max, to_imgui(fill), 4.0f);
    const ImVec2 box = text_size(Family::Regular, 16.0f, text);
    // The text starts 44 from the left edge, clear of the mark that check_row and radio_row centre
    // at 22.
    paint_text(painter(), ImVec2(r.Min.x + 44, r.GetCenter().y - box.y / 2), Family::Regular, 16.0f,
               theme_color(13), text);
}

}  // namespace

void record_settings_group(ImGuiContext* context, SettingsGroupSlot slot, float top_y) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // The stack belongs to the given context, so that one is made current for the push and the
    // caller's is restored afterwards.
    ImGui::SetCurrentContext(context);
    context_temp<GroupStack>(kGroupsKey).push_back({std::move(slot), top_y});
    ImGui::SetCurrentContext(previous);
}

std::size_t open_settings_groups() { return context_temp<GroupStack>(kGroupsKey).size(); }

namespace {

// Reserves the card's place in the painter at the cursor and records it, then 14
// points.
void open_group_card() {
    SettingsGroupSlot slot;
    slot.painter = painter();
    // The channels stay split until end_settings_group merges them, so the splitter must outlive
    // this call; the slot on the stack keeps it alive.
    slot.splitter = std::make_shared<ImDrawListSplitter>();
    slot.splitter->Split(slot.painter, 2);
    // Merging appends channel 1 after channel 0, which puts the content painted from here on above
    // the card.
    slot.splitter->SetCurrentChannel(slot.painter, 1);
    record_settings_group(ImGui::GetCurrentContext(), std::move(slot),
                          ImGui::GetCursorScreenPos().y);
    add_space(14);
}

}  // namespace

void begin_settings_group(std::string_view title, std::string_view description) {
    text_label(title, Family::Bold, 20.0f, theme_color(13));
    text_label(description, Family::Regular, 13.0f, theme_color(12));
    add_space(18);
    open_group_card();
}

void begin_untitled_settings_group() {
    // Closing comes first so that the 12 points fall between the two cards and not inside the
    // upper one.
    end_settings_group();
    add_space(12);
    open_group_card();
}

void end_settings_group() {
    GroupStack& stack = context_temp<GroupStack>(kGroupsKey);
    if (stack.empty()) return;
    OpenGroup group = std::move(stack.back());
    stack.pop_back();
    // Added before the cursor is read for the card's bottom edge, so this space lies inside the
    // card.
    add_space(6);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect card(ImVec2(window->WorkRect.Min.x - 16, group.top),
                      ImVec2(window->WorkRect.Max.x + 16, window->DC.CursorPos.y));
    ImDrawList* p = group.slot.painter;
    // The channel is switched before the clip is pushed, so the wider clip applies to the card and
    // not to the content.
    group.slot.splitter->SetCurrentChannel(p, 0);
    // The card reaches into the window's padding, which clips content halfway.
    p->PushClipRect(window->OuterRectClipped.Min, window->OuterRectClipped.Max, false);
    p->AddRectFilled(card.Min, card.Max, to_imgui(theme_color(1)), 9.0f);
    record_opaque_card(*p, card, 9.0f);
    // The half-point inset keeps the outline within the filled shape.
    p->AddRect(ImVec2(card.Min.x + 0.5f, card.Min.y + 0.5f),
               ImVec2(card.Max.x - 0.5f, card.Max.y - 0.5f), to_imgui(theme_color(8)), 9.0f, 0,
               1.0f);
    p->PopClipRect();
    // Must follow the last card command: it joins both channels back into the draw list, and the
    // splitter is no longer needed after it.
    group.slot.splitter->Merge(p);
}

void setting_label(std::string_view label, std::optional<std::string_view> description) {
    text_label(label, Family::Bold, 14.0f, theme_color(13));
    if (description) text_label(*description, Family::Regular, 12.5f, theme_color(12));
    add_space(4);
}

void hint_text(std::string_view text) {
    text_label(text, Family::Regular, 12.5f, theme_color(12));
    log_text(text);
}

void toggle_row(std::string_view label, bool& flag, std::string_view description) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The 50 taken off hold the item spacing and the 34-wide switch. With a width of 400 and a
    // spacing of 8, the text gets 350 and the switch spans 358 to 392.
    const float column = std::max(width - 50, 1.0f);
    // Measures with the same column width that the wrap position below sets, so the reserved
    // height matches the text as drawn.
    auto wrapped_height = [column](std::string_view text, Family family, float points) {
        ImFont* f = font(family, points);
        if (f == nullptr) f = ImGui::GetFont();
        return f->CalcTextSizeA(points, FLT_MAX, column, text.data(), text.data() + text.size()).y;
    };
    float text_height = wrapped_height(label, Family::Bold, 14.0f);
    if (!description.empty()) {
        text_height += style.ItemSpacing.y + wrapped_height(description, Family::Regular, 12.5f);
    }
    // The tallest of the three sets the row, and the text and the switch are each centred in it.
    const float row_height = std::max({kInteractHeight, text_height, 20.0f});

    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (row_height - text_height) / 2));
    // ImGui takes the wrap position relative to the window, hence the subtraction from a screen
    // coordinate.
    ImGui::PushTextWrapPos(origin.x + column - ImGui::GetCurrentWindow()->Pos.x);
    ImGui::PushFont(font(Family::Bold, 14.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(theme_color(13)));
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (!description.empty()) {
        ImGui::PushFont(font(Family::Regular, 12.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(theme_color(12)));
        ImGui::TextUnformatted(description.data(), description.data() + description.size());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ImGui::PopTextWrapPos();

    ImGui::SetCursorScreenPos(
        ImVec2(origin.x + column + style.ItemSpacing.x, origin.y + (row_height - 20) / 2));
    switch_widget(flag, label);
    // Text and switch were placed by moving the cursor, so it returns to the start and one
    // ItemSize advances the layout by the whole row. Otherwise the next row would follow from
    // wherever the switch ended.
    ImGui::SetCursorScreenPos(origin);
    ImGui::ItemSize(ImVec2(width, row_height));
}

Interaction toggle_switch(bool& flag) { return switch_widget(flag, ""); }

void check_row(bool& flag, std::string_view text) {
    Interaction item = option_row(WidgetKind::CheckRow);
    // Flipped before painting, so the box shows the new state in the pass of the click.
    if (item.clicked) flag = !flag;
    if (item.visible) {
        option_row_look(item, text);
        const ImVec2 c(item.rect.Min.x + 22, item.rect.GetCenter().y);
        const ImVec2 a(c.x - 9, c.y - 9);
        const ImVec2 b(c.x + 9, c.y + 9);
        if (flag) {
            painter()->AddRectFilled(a, b, to_imgui(accent_color()), 4.0f);
            paint_icon(painter(), c, 13.0f, Icon::Check, kWhite);
        } else {
            // Inset by half its thickness, the outline stays inside the 18 × 18 area that the
            // checked box fills.
            painter()->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1),
                               to_imgui(theme_color(item.hovered ? 13 : 11)), 4.0f, 0, 2.0f);
        }
    }
    log_widget(item, WidgetKind::CheckRow, text, flag ? item_state::kOn : 0);
}

bool radio_row(bool selected, std::string_view text) {
    Interaction item = option_row(WidgetKind::RadioRow);
    if (item.visible) {
        option_row_look(item, text);
        const ImVec2 c(item.rect.Min.x + 22, item.rect.GetCenter().y);
        if (selected) {
            painter()->AddCircleFilled(c, 10.0f, to_imgui(accent_color()), 32);
            painter()->AddCircleFilled(c, 4.0f, to_imgui(kWhite), 16);
        } else {
            painter()->AddCircle(c, 9.0f, to_imgui(theme_color(item.hovered ? 13 : 11)), 32, 2.0f);
        }
    }
    log_widget(item, WidgetKind::RadioRow, text, selected ? item_state::kOn : 0);
    // Nothing is stored here: the mark moves once the caller passes a new selected value.
    return item.clicked && !selected;
}

bool widgets_animating() {
    // The flag lives in the current context's data, so without a context there is nothing to read.
    if (ImGui::GetCurrentContext() == nullptr) return false;
    return animating_flag();
}

}  // namespace kestrava
