// The value slider's arithmetic: where the value box and the track sit in a row,
// which value a point on the track stands for, and where a value is drawn.
#pragma once

namespace kestrava {

// Horizontal positions of one slider row, in the same units as its edges.
struct SliderGeometry {
    float box_left;     // left edge of the value box; the box runs to the row's right edge
    float track_left;   // x0
    float track_right;  // x1
};

SliderGeometry slider_geometry(float left, float right);

// The value range of a slider: minimum <= maximum, both finite, step > 0, and
// minimum > 0 for the logarithmic mode.
struct SliderRange {
    double minimum;
    double maximum;
    double step;
    bool logarithmic;
};

// The fill fraction of a value, not clamped; 0 when the range is empty.
double slider_fraction(const SliderRange& range, double value);

// The stored value for a fraction of the track (clamped to 0..1 first): rounded to
// the nearest multiple of the step, halves away from zero, and kept in the range.
double slider_value_at(const SliderRange& range, double fraction);

}  // namespace kestrava
