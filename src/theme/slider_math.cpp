/*
 * Stateless arithmetic that divides a row between track and value box and converts between values
 * and track fractions. The two conversions are inverses within the range, apart from rounding to
 * the step.
 */
#include "theme/slider_math.h"

#include <algorithm>
#include <cmath>

namespace kestrava {

namespace {

constexpr float kBoxReserve = 104;
constexpr float kBoxMin = 56;
constexpr float kBoxMax = 130;
constexpr float kTrackInset = 10;
constexpr float kTrackGap = 24;
constexpr float kTrackMinEnd = 70;

}  // namespace

SliderGeometry slider_geometry(float left, float right) {
    // A row from 0 to 300 gets a box of 130 starting at 170 and a track from 10 to 146.
    const float box = std::clamp(right - left - kBoxReserve, kBoxMin, kBoxMax);
    const float box_left = right - box;
    return {box_left, left + kTrackInset, std::max(box_left - kTrackGap, left + kTrackMinEnd)};
}

double slider_fraction(const SliderRange& range, double value) {
    // Negated so that a NaN limit also ends here.
    if (!(range.maximum > range.minimum)) {
        return 0;
    }
    const double f = range.logarithmic
                         ? std::log(value / range.minimum) / std::log(range.maximum / range.minimum)
                         : (value - range.minimum) / (range.maximum - range.minimum);
    // Catches results such as the logarithm of zero.
    return std::isfinite(f) ? f : 0;
}

double slider_value_at(const SliderRange& range, double fraction) {
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // Logarithmic from 10 to 1000, the middle of the track gives 100.
    const double raw = range.logarithmic
                           ? range.minimum * std::pow(range.maximum / range.minimum, f)
                           : range.minimum + (range.maximum - range.minimum) * f;
    const double stepped = range.step > 0 ? std::round(raw / range.step) * range.step : raw;
    // Clamping after rounding keeps an uneven maximum reachable: with step 5 and maximum 13, raw
    // 13 rounds to 15 and returns to 13.
    return std::clamp(stepped, range.minimum, range.maximum);
}

}  // namespace kestrava
