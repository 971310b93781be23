/*
 * Turns ImGui's clock into a pair of angles and strokes that arc into the current window's draw
 * list. Nothing is kept between passes: a late pass simply draws the arc where it belongs by then.
 * The angle calculation needs no ImGui context, while the drawing needs a current window.
 */
#include "theme/spinner.h"

#include <imgui.h>

#include <cmath>
#include <numbers>

#include "theme/palette.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kSidePoints = 16;
constexpr float kStrokePoints = 2;
constexpr float kArcTurns = 0.75f;  // 270°
constexpr int kArcSegments = 24;

}  // namespace

SpinnerArc spinner_arc(double seconds) {
    constexpr double kTurn = 2 * std::numbers::pi;
    // Whole seconds are dropped in double, before narrowing to float, so the angle stays precise
    // after a long run. At 2.25 s the fraction is 0.25: start is π/2 and end is 2π.
    double fraction = std::fmod(seconds, 1.0);
    // fmod keeps the sign of its first argument, so −0.25 becomes 0.75.
    if (fraction < 0) fraction += 1.0;
    const auto start = static_cast<float>(fraction * kTurn);
    return {start, start + static_cast<float>(kArcTurns * kTurn)};
}

void spinner() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect rect(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + kSidePoints,
                                                   window->DC.CursorPos.y + kSidePoints));
    ImGui::ItemSize(rect);
    if (!ImGui::ItemAdd(rect, 0)) return;
    const SpinnerArc arc = spinner_arc(ImGui::GetTime());
    // The stroke lies inside the 16-point square.
    const float radius = (kSidePoints - kStrokePoints) / 2;
    ImDrawList* p = painter();
    p->PathClear();
    p->PathArcTo(rect.GetCenter(), radius, arc.start, arc.end, kArcSegments);
    p->PathStroke(to_imgui(theme_color(11)), 0, kStrokePoints);
}

}  // namespace kestrava
