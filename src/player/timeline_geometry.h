// The timeline's geometry without the toolkit: media time to position and back,
// the hit zones of the playhead handle and the selection's edges, the waveform's
// lines and which ranges are drawn as cuts.
#pragma once

#include <span>
#include <vector>

#include "player/edit_ranges.h"

namespace kestrava {

// Heights and offsets in points from the top of the timeline.
inline constexpr float kTimelineHeight = 82.0f;
inline constexpr float kTimelineLabelWidth = 56.0f;
inline constexpr float kVideoRowTop = 8.0f;
inline constexpr float kSoundRowTop = 48.0f;
inline constexpr float kRowHeight = 32.0f;
// The playhead handle's zone: at most this far from the playhead, and no lower
// than this below the top.
inline constexpr float kHandleReach = 8.0f;
inline constexpr float kHandleZoneBottom = 9.0f;
// A selection edge is grabbed within this distance.
inline constexpr float kEdgeReach = 6.0f;
// A press that moves less than this stays a click.
inline constexpr float kStillDistance = 2.0f;
// Seconds of sound under one waveform entry.
inline constexpr double kWaveformStep = 0.05;

// The rows' horizontal scale: x0 is the left edge of the rows, width their width.
struct TimeScale {
    float x0 = 0.0f;
    float width = 0.0f;
    double duration = 0.0;  // seconds; 0 and below draw everything at x0

    // The division in 64 bits, the product in 32.
    float x_of(double t) const;
    // The media time at x, clamped to 0..duration.
    double time_of(float x) const;
};

// Whether a point lies in the playhead handle's zone (`top` is the timeline's top).
bool over_handle(const TimeScale& scale, float top, float handle_x, float px, float py);

enum class SelectionEdge { None, Start, End };

// The selection edge a point grabs: within reach of one of them (the nearer; the
// start on a tie), and not in the handle's zone.
SelectionEdge grabbed_edge(const TimeScale& scale, const EditRange& selection, float top,
                           float handle_x, float px, float py);

// The largest entry (never below 0.01): the scale of the waveform's heights.
float waveform_peak(std::span<const float> peaks);

struct WaveLine {
    float x = 0.0f;
    float half_height = 0.0f;  // the line spans middle ± this
};

// One line every 2 points from x0 + 1 while x < right − 1, each covering the
// entries under its 2 points, until the entries run out. A line reaches
// √(its loudest entry ÷ waveform_peak of all entries) × (row_height ÷ 2 − 3)
// above and below the row's middle, at least half a point.
void waveform_lines(const TimeScale& scale, float right, float row_height,
                    std::span<const float> peaks, std::vector<WaveLine>& out);

// Whether a range is drawn in the cut colour: its middle lies in some cut.
bool drawn_as_cut(const EditRange& range, std::span<const EditRange> cuts);

}  // namespace kestrava
