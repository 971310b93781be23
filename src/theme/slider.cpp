/*
 * Draws a slider row and turns the pointer position into a stepped value within one pass.
 * slider_geometry gives the track and box positions, slider_value_at the value under the pointer,
 * and slider_fraction maps the resulting value back to the knob. Input is handled before painting,
 * so the knob already shows the new value. Marks go in a second row that reuses the same track
 * ends.
 */
#include "theme/slider.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/accent.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kRowHeight = 28;
constexpr float kMarksHeight = 30;
constexpr float kTrackHalf = 2.5F;
constexpr float kBoxHalf = 15;
constexpr float kValuePoints = 15;
constexpr float kMarkPoints = 14;

void paint_marks(const SliderRange& range, std::span<const SliderMark> marks, float x0, float x1,
                 float width) {
    const Interaction row_item = allocate(ImVec2(width, kMarksHeight), 0);
    if (!row_item.visible) {
        return;
    }
    const ImRect& row = row_item.rect;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    for (const SliderMark& mark : marks) {
        // The same mapping as the knob's, so a mark sits where the knob is centred for its value.
        // On a linear range of 0 to 200 and a track from 10 to 210, the mark for 50 is at 60.
        const float x = x0 + (x1 - x0) * static_cast<float>(slider_fraction(range, mark.value));
        painter->AddRectFilled(ImVec2(x - 0.5F, row.Min.y), ImVec2(x + 0.5F, row.Min.y + 8),
                               to_imgui(theme_color(12)));
        const ImVec2 size = text_size(Family::Regular, kMarkPoints, mark.label);
        // Centred under its mark, but kept inside the widget: the first and last
        // marks sit 10 points from its ends, less than half a label.
        const float left = ImClamp(x - size.x / 2, row.Min.x, row.Max.x - size.x);
        paint_text(painter, ImVec2(left, row.Min.y + 12), Family::Regular, kMarkPoints,
                   theme_color(11), mark.label);
    }
}

}  // namespace

bool value_slider(double& value, const SliderRange& range, std::span<const SliderMark> marks,
                  std::string_view value_text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const float width = ImGui::GetContentRegionAvail().x;
    Interaction item = clickable_widget(WidgetKind::Slider, ImVec2(width, kRowHeight));
    if (!item.visible) {
        // The marks row is reserved even when the slider is not visible, so the page keeps the
        // same height either way.
        if (!marks.empty()) {
            allocate(ImVec2(width, kMarksHeight), 0);
        }
        return false;
    }
    const ImRect& bb = item.rect;
    const bool hovered = item.hovered;
    const bool held = item.held;
    const bool clicked = item.clicked;

    const SliderGeometry geometry = slider_geometry(bb.Min.x, bb.Max.x);
    const float x0 = geometry.track_left;
    const float x1 = geometry.track_right;
    bool changed = false;
    // A press on the track drives the value until the button is released, wherever
    // the pointer goes; a press on the value box drives nothing.
    const ImGuiIO& io = ImGui::GetIO();
    // Clicked is accepted beside held so that the pass in which the button is released still sets
    // the value.
    if ((held || clicked) && io.MouseClickedPos[ImGuiMouseButton_Left].x < geometry.box_left) {
        // slider_geometry keeps the track at least 60 wide, so the divisor is not zero. A pointer
        // beyond either end gives a fraction outside 0..1, which slider_value_at clamps.
        const double next = slider_value_at(range, (io.MousePos.x - x0) / (x1 - x0));
        // Compared after rounding to the step, so a drag that stays within one step reports no
        // change.
        if (next != value) {
            value = next;
            changed = true;
            ImGui::MarkItemEdited(item.id);
        }
    }

    // slider_fraction does not clamp and the caller's value may lie outside the range; the limit
    // keeps the knob on the track.
    const float g = ImClamp(static_cast<float>(slider_fraction(range, value)), 0.0F, 1.0F);
    const float knob_x = x0 + g * (x1 - x0);
    const float m = (bb.Min.y + bb.Max.y) / 2;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(ImVec2(x0, m - kTrackHalf), ImVec2(x1, m + kTrackHalf),
                           to_imgui(theme_color(7)), 3);
    // Painted over the full track and under the knob, which hides the fill's right end.
    painter->AddRectFilled(ImVec2(x0, m - kTrackHalf), ImVec2(knob_x, m + kTrackHalf),
                           to_imgui(accent_color()), 3);
    // A shadow, one lower and one larger than the knob, so it has to be painted first.
    painter->AddCircleFilled(ImVec2(knob_x, m + 1), 11, IM_COL32(0, 0, 0, 60));
    painter->AddCircleFilled(ImVec2(knob_x, m), 10,
                             to_imgui(hovered || held ? theme_color(13) : kWhite));

    painter->AddRectFilled(ImVec2(geometry.box_left, m - kBoxHalf), ImVec2(bb.Max.x, m + kBoxHalf),
                           to_imgui(theme_color(2)), 6);
    const ImVec2 text = text_size(Family::Bold, kValuePoints, value_text);
    const float text_x = (geometry.box_left + bb.Max.x - text.x) / 2;
    paint_text(painter, ImVec2(text_x, centred_text_top(Family::Bold, kValuePoints, value_text, m)),
               Family::Bold, kValuePoints, theme_color(13), value_text);

    item.changed = changed;
    log_widget(item, WidgetKind::Slider, value_text);
    // Comes after the slider's own row has been allocated, which places the marks below it.
    if (!marks.empty()) {
        paint_marks(range, marks, x0, x1, width);
    }
    return changed;
}

}  // namespace kestrava
