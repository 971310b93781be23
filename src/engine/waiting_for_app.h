// Whether the engine has to wait for the configured program before it can capture
// its window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/window_list.h"

namespace kestrava {

// The program to wait for: `window_exe` when no window of the list has that
// executable name (ASCII letters compared without case); none when `window_exe` is
// empty or a window of it exists.
std::optional<std::string> awaited_program(std::string_view window_exe,
                                           const std::vector<WindowInfo>& windows);

// awaited_program of the engine's `window_exe` against the strict window list; the
// desktop is asked only when `window_exe` is set.
std::optional<std::string> waiting_for_app(const Engine& engine);

}  // namespace kestrava
