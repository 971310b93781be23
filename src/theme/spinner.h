// The busy spinner: a 16-point circle area with a 270° arc in the accent colour
// that makes one turn per second. It asks for no extra pass of its own; while
// something is busy the pump's regular passes move it.
#pragma once

namespace kestrava {

// Where the arc stands at a time: the start and end angle in radians, measured
// like ImGui's path arcs (clockwise on screen from the positive x axis).
struct SpinnerArc {
    float start = 0;
    float end = 0;
};

// The arc at `seconds` (ImGui::GetTime()): one full turn per second, 270° long.
SpinnerArc spinner_arc(double seconds);

// Reserves 16×16 points at the cursor and draws the arc (2-point stroke, palette
// colour 11) for the current time.
void spinner();

}  // namespace kestrava
