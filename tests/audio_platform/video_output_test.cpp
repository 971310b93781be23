// The video role of the playback stream against a private PulseAudio: the fill
// learns the stream's latency, and channel 0 is front left whatever the sink's
// own channel order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>

#include "audio_platform/private_pulse.h"
#include "platform/audio_output.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

TEST(VideoOutput, FillGetsTheLatencyAndChannelZeroIsFrontLeft) {
    test::ScratchDir scratch;
    test::PrivatePulse server(scratch.path());
    ASSERT_TRUE(server->ready());
    // The sink lists its right channel first.
    ASSERT_TRUE(server->add_default_sink(
        "swapped", {"rate=48000", "channels=2", "channel_map=front-right,front-left"}));
    test::MonitorRecorder recorder("swapped", 2, scratch / "monitor.raw", true);
    ASSERT_TRUE(recorder.wait_started(*server));

    std::atomic<std::int64_t> largest_latency{-1};
    double phase = 0;
    unsigned rate = 0;
    auto output = AudioOutput::open(
        AudioRole::Video,
        [&](std::span<float> out, unsigned channels, std::int64_t latency_ns) {
            if (latency_ns > largest_latency.load()) largest_latency.store(latency_ns);
            for (std::size_t i = 0; i < out.size(); i += channels) {
                out[i] = 0.5f * static_cast<float>(std::sin(phase));
                for (unsigned c = 1; c < channels; ++c) out[i + c] = 0.0f;
                phase += 2 * std::numbers::pi * 1000.0 / rate;
            }
            return out.size() / channels;
        },
        [&](const AudioFormat& format) { rate = format.rate; });
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ((*output)->format().channels, 2u);
    std::this_thread::sleep_for(1500ms);
    (*output)->close();
    recorder.stop();

    // Timing updates come while it plays: a stream on a null sink is at least
    // its own buffer behind.
    EXPECT_GT(largest_latency.load(), 1'000'000);
    EXPECT_LT(largest_latency.load(), 2'000'000'000);
    const auto peaks = test::channel_peaks(recorder);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_GT(peaks[0], 0.4f);   // front left
    EXPECT_LT(peaks[1], 0.01f);  // front right
}

// The first column of the `pactl list short` line whose second column is `value`.
std::string index_where(const test::PulseServer& server, const std::string& what,
                        const std::string& value) {
    std::istringstream lines(server.pactl({"list", "short", what}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string first, second;
        fields >> first >> second;
        if (second == value) return first;
    }
    return {};
}

// Not pinned to its sink: when the default sink changes, the server moves the
// stream and it goes on.
TEST(VideoOutput, StreamFollowsTheDefaultSink) {
    test::ScratchDir scratch;
    test::PrivatePulse server(scratch.path());
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(server->add_default_sink("first", {"rate=48000", "channels=2"}));
    auto output = AudioOutput::open(AudioRole::Video,
                                    [](std::span<float> out, unsigned channels, std::int64_t) {
                                        std::ranges::fill(out, 0.0f);
                                        return out.size() / channels;
                                    });
    ASSERT_TRUE(output) << output.error();
    const std::string first = index_where(*server, "sinks", "first");
    ASSERT_FALSE(first.empty());
    const auto stream_sink = [&] {
        std::istringstream lines(server->pactl({"list", "short", "sink-inputs"}));
        std::string index, sink;
        lines >> index >> sink;
        return sink;
    };
    EXPECT_EQ(stream_sink(), first);

    ASSERT_TRUE(server->add_default_sink("second", {"rate=48000", "channels=2"}));
    const std::string second = index_where(*server, "sinks", "second");
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (stream_sink() != second && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(stream_sink(), second);
}

}  // namespace
}  // namespace kestrava
