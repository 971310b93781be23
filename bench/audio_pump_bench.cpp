// The sound pump's arithmetic per second of audio: 10 ms blocks at 48000 Hz through
// PumpCore (clamping, the microphone's resampling and gate, drift control), against
// only interleaving the same input into the same output layout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/audio_pump.h"
#include "support/ratio.h"

namespace {

using namespace std::chrono_literals;
constexpr std::size_t kFrames = 480;  // 10 ms
constexpr int kBlocksPerSecond = 100;

std::vector<float> game_block(unsigned channels) {
    std::vector<float> block(kFrames * channels);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
    }
    return block;
}

// One second of audio through PumpCore.
void BM_Pump(benchmark::State& state) {
    const auto channels = static_cast<std::uint16_t>(state.range(0));
    const bool split = state.range(1) != 0;
    kestrava::PumpConfig config;
    config.channels = channels;
    config.has_mic = split;
    config.mic_rate = 48000;
    config.mic_mode = split ? kestrava::MicMode::Always : kestrava::MicMode::Off;
    config.split_tracks = split;
    auto now = kestrava::PumpCore::Time{} + 100s;
    kestrava::PumpCore core(config, now);
    kestrava::MicQueue queue;
    const std::vector<float> block = game_block(channels);
    const std::vector<float> voice(kFrames, 0.25f);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            if (split) {
                std::lock_guard lock(queue.mutex);
                queue.samples.insert(queue.samples.end(), voice.begin(), voice.end());
            }
            now += 10ms;
            const auto out = core.process(block, true, now, false, split ? &queue : nullptr);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_Pump)->Args({2, 0})->Args({2, 1})->Args({8, 1})->Unit(benchmark::kMicrosecond);

// The floor: the same input interleaved into the same output layout (mix, game and
// voice when split), with no clamp, resampling, gate or drift logic.
void BM_Interleave(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    const bool split = state.range(1) != 0;
    const std::size_t width = split ? 2 * channels + 1 : channels;
    const std::vector<float> block = game_block(static_cast<unsigned>(channels));
    kestrava::MicQueue queue;
    const std::vector<float> voice(kFrames, 0.25f);
    std::vector<float> out(kFrames * width);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            std::lock_guard lock(queue.mutex);
            if (split) queue.samples.insert(queue.samples.end(), voice.begin(), voice.end());
            for (std::size_t f = 0; f < kFrames; ++f) {
                const float* in = &block[f * channels];
                float* o = &out[f * width];
                std::copy(in, in + channels, o);
                if (split) {
                    std::copy(in, in + channels, o + channels);
                    o[2 * channels] = queue.samples[f];
                }
            }
            if (split) queue.samples.clear();
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_Interleave)->Args({2, 0})->Args({2, 1})->Args({8, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    using kestrava::bench::RatioCheck;
    // Targets: at most 4x the floor, and at most 1 ms of CPU per second of audio at
    // 8 channels split (checked by eye on the printed time).
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {RatioCheck{"pump 2 ch / interleave", "BM_Pump/2/0", "BM_Interleave/2/0", 4.0, 0},
         RatioCheck{"pump 2 ch + mic split / interleave", "BM_Pump/2/1", "BM_Interleave/2/1", 4.0,
                    0},
         RatioCheck{"pump 8 ch + mic split / interleave", "BM_Pump/8/1", "BM_Interleave/8/1", 4.0,
                    0}});
}
