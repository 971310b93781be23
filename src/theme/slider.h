// The value slider: a track with a round knob, the value box at its right end and
// optional labelled marks under the track.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "theme/slider_math.h"

namespace kestrava {

struct SliderMark {
    double value;
    std::string label;
};

// Fills the available width, 28 high (plus a 30-high row when there are marks).
// Returns true when the value changed in this pass.
bool value_slider(double& value, const SliderRange& range, std::span<const SliderMark> marks,
                  std::string_view value_text);

}  // namespace kestrava
