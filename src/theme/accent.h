// The six accent colours and the process-wide index of the current one.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "theme/color.h"

namespace kestrava {

struct Accent {
    std::string_view name;
    Color color;
};

extern const std::array<Accent, 6> kAccents;

// The current accent row, as the settings hold it; readers clamp it to at most 5.
extern std::atomic<std::size_t> accent_index;

// An accent row by index, clamped to at most 5.
const Accent& accent_at(std::size_t index);
// The current accent.
const Accent& current_accent();
Color accent_color();

}  // namespace kestrava
