// What the sidebar's status block shows, worked out from the engine's answers and
// the settings: the clock texts, what is being recorded, the buffer line's tooltip,
// the buffer bar's fill and the state dot's pulsing colour.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/buffer_math.h"
#include "engine/settings.h"
#include "engine/window_list.h"
#include "main/engine_state.h"
#include "theme/color.h"

namespace kestrava {

// Whole seconds (rounded down; negative or not a number gives 0) as "m:ss" up to
// 59:59, from an hour on as "h:mm:ss".
std::string status_clock_text(double seconds);

// The first `count` code points of a UTF-8 text; never splits a character.
std::string first_code_points(std::string_view text, std::size_t count);

// What is recorded: "Весь экран N" (N = monitor + 1) without a target program, else
// the title of the target's first listed window (its first 40 code points), else
// the program's file name.
std::string source_text(const Settings& settings, std::span<const WindowInfo> windows);

// The source line's tooltip: the source text and, while a capture runs, the label of
// its encoder after a comma.
std::string source_tooltip(std::string_view source, const std::optional<Settings>& running);

// The buffer line's tooltip for what a replay would hold now.
std::string buffer_tooltip(const BufferFill& fill);

// The filled share of the buffer bar: seconds over the buffer length (at least 1),
// clamped to 0..1.
float buffer_bar_fraction(const BufferFill& fill);

// The state dot's brightness: 1 while no capture runs; while one runs it swings
// between 0.55 and 1 with the toolkit's time t in seconds (|sin 3t| × 0.45 + 0.55).
double pulse_factor(bool capture_runs, double time);

// The state's colour (the theme's colour 12 when stopped) with all four channels
// times f, rounded and clamped.
Color state_dot_colour(EngineState state, double f);

}  // namespace kestrava
