// The player's pure hot paths.
// Sound callback: one device call of 480 stereo frames (10 ms at 48 kHz) through
// SoundClock::fill with the clock in step, without mute ranges, with 20 far away,
// and inside the last of 20 (every frame looked up), against the floor of the same
// queue refill plus a bare copy with gain (which the compiler vectorises; the
// callback goes frame by frame through the queue, the clock and the ranges).
// Edit ranges: adding one range to a list of 100 with with_range against copying
// the list and sorting it by start with the plain < on doubles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "player/edit_ranges.h"
#include "player/sound_clock.h"
#include "support/ratio.h"

namespace {

using namespace kestrava;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 480;

std::vector<EditRange> spaced_ranges(int count) {
    std::vector<EditRange> ranges;
    for (int i = 0; i < count; ++i) ranges.push_back({i * 10.0 + 1000.0, i * 10.0 + 1005.0});
    return ranges;
}

void fill_calls(benchmark::State& state, int mutes, double base) {
    PcmRing ring(kRate + 4096);
    SoundClock clock({spaced_ranges(mutes), base, 1.0, kRate});
    const std::vector<float> feed(kFrames * 2, 0.25f);
    std::vector<float> out(kFrames * 2);
    ring.push(feed);
    for (auto _ : state) {
        ring.push(feed);
        clock.fill(out, 2, ring, static_cast<double>(clock.played()) / kRate, 0, 0.8f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_SoundClockFill(benchmark::State& state) { fill_calls(state, 0, 0.0); }
void BM_SoundClockFillMutesAway(benchmark::State& state) { fill_calls(state, 20, 0.0); }
// Media time stays within the last range (1190..1195 s) for the benchmark's run.
void BM_SoundClockFillInMute(benchmark::State& state) { fill_calls(state, 20, 1190.0); }

void BM_FillFloor(benchmark::State& state) {
    PcmRing ring(kRate + 4096);
    const std::vector<float> feed(kFrames * 2, 0.25f);
    std::vector<float> source(kFrames * 2, 0.25f);
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        ring.push(feed);
        ring.drop_frames(kFrames);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = source[i] * 0.8f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_WithRange(benchmark::State& state) {
    const std::vector<EditRange> list = spaced_ranges(100);
    for (auto _ : state) {
        auto merged = with_range(list, {503.0, 507.0});
        benchmark::DoNotOptimize(merged.data());
    }
}

void BM_WithRangeFloor(benchmark::State& state) {
    const std::vector<EditRange> list = spaced_ranges(100);
    for (auto _ : state) {
        auto copy = list;
        copy.push_back({503.0, 507.0});
        std::ranges::sort(copy, {}, &EditRange::start);
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(BM_SoundClockFill);
BENCHMARK(BM_SoundClockFillMutesAway);
BENCHMARK(BM_SoundClockFillInMute);
BENCHMARK(BM_FillFloor);
BENCHMARK(BM_WithRange);
BENCHMARK(BM_WithRangeFloor);

}  // namespace

int main(int argc, char** argv) {
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {{"sound_clock_fill_vs_copy", "BM_SoundClockFill", "BM_FillFloor", 4.0, 0.0},
         {"sound_clock_fill_20_mutes_away_vs_copy", "BM_SoundClockFillMutesAway", "BM_FillFloor",
          4.0, 0.0},
         {"sound_clock_fill_in_20th_mute_vs_copy", "BM_SoundClockFillInMute", "BM_FillFloor", 6.0,
          0.0},
         {"with_range_100_vs_copy_and_sort", "BM_WithRange", "BM_WithRangeFloor", 2.0, 0.0}});
}
