#include "player/timeline_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kestrava {
namespace {

// A duration of 0 (or a broken one) still divides.
double safe_duration(double duration) { return std::max(duration, 0.001); }

// The largest value (at least 0). Eight running maxima in the form the
// compiler turns into vector max instructions: this runs over every level of
// the file in every pass.
float largest(std::span<const float> values) {
    constexpr std::size_t kLanes = 8;
    float lane[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= values.size(); i += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) {
            const float v = values[i + j];
            lane[j] = v > lane[j] ? v : lane[j];
        }
    }
    float result = 0.0f;
    for (; i < values.size(); ++i) result = values[i] > result ? values[i] : result;
    for (const float v : lane) result = v > result ? v : result;
    return result;
}

std::size_t entry_index(double t) {
    const double i = std::floor(t / kWaveformStep);
    return i > 0.0 ? static_cast<std::size_t>(i) : 0;
}

}  // namespace

float TimeScale::x_of(double t) const {
    return x0 + width * static_cast<float>(t / safe_duration(duration));
}

double TimeScale::time_of(float x) const {
    const double d = safe_duration(duration);
    if (width <= 0.0f) return 0.0;
    const double t = static_cast<double>(x - x0) / static_cast<double>(width) * d;
    return std::clamp(t, 0.0, std::max(duration, 0.0));
}

bool over_handle(const TimeScale& scale, float top, float handle_x, float px, float py) {
    return px >= scale.x0 - kHandleReach && py <= top + kHandleZoneBottom &&
           std::fabs(px - handle_x) <= kHandleReach;
}

SelectionEdge grabbed_edge(const TimeScale& scale, const EditRange& selection, float top,
                           float handle_x, float px, float py) {
    if (py <= top + kHandleZoneBottom && std::fabs(px - handle_x) <= kHandleReach) {
        return SelectionEdge::None;
    }
    const float to_start = std::fabs(px - scale.x_of(selection.start));
    const float to_end = std::fabs(px - scale.x_of(selection.end));
    if (to_start <= kEdgeReach && to_start <= to_end) return SelectionEdge::Start;
    if (to_end <= kEdgeReach) return SelectionEdge::End;
    return SelectionEdge::None;
}

float waveform_peak(std::span<const float> peaks) { return std::max(largest(peaks), 0.01f); }

void waveform_lines(const TimeScale& scale, float right, float row_height,
                    std::span<const float> peaks, std::vector<WaveLine>& out) {
    out.clear();
    const std::size_t n = peaks.size();
    if (n == 0) return;
    // First each column's level; the columns cover the levels from `first` to
    // `last` without a gap, so the peak of the whole file needs only the levels
    // before and after them on top: every level is read once per pass.
    std::size_t first = n;
    std::size_t last = 0;
    for (float x = scale.x0 + 1.0f; x < right - 1.0f; x += 2.0f) {
        const std::size_t i0 = entry_index(scale.time_of(x));
        if (i0 >= n) break;
        const std::size_t i1 = std::min(std::max(i0 + 1, entry_index(scale.time_of(x + 2.0f))), n);
        first = std::min(first, i0);
        last = std::max(last, i1);
        out.push_back({x, largest(peaks.subspan(i0, i1 - i0))});
    }
    if (out.empty()) return;
    float peak = std::max(largest(peaks.first(first)), largest(peaks.subspan(std::min(last, n))));
    for (const WaveLine& line : out) peak = std::max(peak, line.half_height);
    peak = std::max(peak, 0.01f);

    const float reach = row_height / 2.0f - 3.0f;
    for (WaveLine& line : out) {
        line.half_height = std::max(0.5f, std::sqrt(line.half_height / peak) * reach);
    }
}

bool drawn_as_cut(const EditRange& range, std::span<const EditRange> cuts) {
    const double middle = (range.start + range.end) / 2.0;
    return range_at(cuts, middle) != nullptr;
}

}  // namespace kestrava
