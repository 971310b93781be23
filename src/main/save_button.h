// The sidebar's save button: its label and colour decided from the engine's status
// text and how long ago that text last changed.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "theme/color.h"

namespace kestrava {

struct SaveButtonState {
    std::string label = "Сохранить";
    Color colour{};
};

// "Сохраняю…", "Сохранено" (less than 3 s after the change), "Не сохранено" (up to
// 3 whole seconds after a failed save), else "Сохранить" in the accent colour. A
// clock that went back counts as no time at all.
SaveButtonState save_button_state(std::string_view status,
                                  std::chrono::steady_clock::duration since_change);

}  // namespace kestrava
