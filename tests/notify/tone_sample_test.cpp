/*
 * Checks the success and failure tones as sample streams, with no sound device. A ToneState holds
 * the segments, the channel count, the position and the rate. tone_sample fills a buffer from that
 * position, and fill_tone also stops at a total frame count. Both move the position on, so
 * successive calls continue the stream and starting again takes a fresh state. mono_stream uses
 * one channel, which makes a sample's index its frame number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "notify/tones.h"

namespace kestrava {
namespace {

// The whole stream of a tone in one channel, frame by frame.
std::vector<float> mono_stream(bool success, std::uint32_t rate) {
    ToneState state{tone_segments(success), 1, 0, static_cast<float>(rate)};
    std::vector<float> out(tone_frame_count(success, rate));
    tone_sample(state, out);
    return out;
}

TEST(ToneSample, FailureGapIsExactSilence) {
    const auto stream = mono_stream(false, 48000);
    ASSERT_GT(stream.size(), 8640u);
    // At 48 frames a millisecond this is the gap from 120 to 180 ms.
    for (std::size_t frame = 5760; frame <= 8639; ++frame) {
        ASSERT_EQ(stream[frame], 0.0f) << "frame " << frame;
    }
    // Both beeps are there around the gap.
    EXPECT_GT(std::fabs(stream[5000]) + std::fabs(stream[5001]), 0.05f);
    // Two neighbouring samples are added because one alone could lie on a zero crossing.
    EXPECT_GT(std::fabs(stream[9200]) + std::fabs(stream[9201]), 0.05f);
}

TEST(ToneSample, FirstFailureBeepFadesLinearlyOverItsLast30ms) {
    const auto stream = mono_stream(false, 48000);
    float loudest = 0.0f;
    for (std::size_t frame = 4320; frame < 5760; ++frame) {
        const double remaining = (5760.0 - static_cast<double>(frame)) / 48000.0;
        // The level 0.22 falls in a straight line over the last 0.03 s: at frame 5040, 0.015 s
        // remain and the limit is 0.11. The 1e-6 allows for float rounding.
        const double limit = 0.22 * remaining / 0.03 + 1e-6;
        ASSERT_LE(std::fabs(stream[frame]), limit) << "frame " << frame;
        loudest = std::max(loudest, std::fabs(stream[frame]));
    }
    EXPECT_GT(loudest, 0.15f);  // the fade starts from the full level
}

TEST(ToneSample, StartsFromSilenceAndPeaksAtTheLevel) {
    for (bool success : {true, false}) {
        const auto stream = mono_stream(success, 48000);
        EXPECT_EQ(stream[0], 0.0f);
        float peak = 0.0f;
        for (float v : stream) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, 0.22f + 1e-6f);
        EXPECT_GT(peak, 0.21f);
        // The trailing 0.2 s is silent.
        const std::size_t end_of_sound = tone_length_ms(success) * 48;
        for (std::size_t frame = end_of_sound; frame < stream.size(); ++frame) {
            ASSERT_EQ(stream[frame], 0.0f) << "frame " << frame;
        }
    }
}

// Rough frequency from the zero crossings inside [from_ms, to_ms).
double crossing_frequency(const std::vector<float>& stream, std::uint32_t rate, double from_ms,
                          double to_ms) {
    const auto first = static_cast<std::size_t>(from_ms * rate / 1000);
    const auto last = static_cast<std::size_t>(to_ms * rate / 1000);
    int crossings = 0;
    for (std::size_t i = first + 1; i < last; ++i) {
        if ((stream[i - 1] < 0.0f) != (stream[i] < 0.0f)) ++crossings;
    }
    // A period crosses zero twice. One crossing more or less shifts the result for 15 to 90 ms by
    // 6.7 Hz, which the 3 % tolerance at 330 Hz, 9.9 Hz, takes in.
    return crossings / 2.0 / ((to_ms - from_ms) / 1000.0);
}

TEST(ToneSample, SegmentsHaveTheirFrequencies) {
    struct Case {
        bool success;
        double from_ms, to_ms, hz;
    };
    // Each range has to lie inside one segment, as a pause or a second pitch would spoil the
    // count.
    const Case cases[] = {
        {true, 15, 48, 880},
        {true, 95, 185, 1320},
        {false, 15, 90, 330},
        {false, 200, 310, 330},
    };
    for (std::uint32_t rate : {44100u, 48000u}) {
        for (const Case& c : cases) {
            const auto stream = mono_stream(c.success, rate);
            EXPECT_NEAR(crossing_frequency(stream, rate, c.from_ms, c.to_ms), c.hz, c.hz * 0.03)
                << (c.success ? "success " : "failure ") << c.from_ms << " ms at " << rate;
        }
    }
}

TEST(ToneFill, EndsAfterTheSequencePlusFifthOfASecond) {
    struct Case {
        bool success;
        std::uint32_t rate;
        std::uint64_t frames;
    };
    // Sound plus 0.2 s: success sounds for 0.22 s, so 0.42 * 48000 = 20160 frames and 0.42 * 44100
    // = 18522.
    const Case cases[] = {
        {true, 48000, 20160},
        {false, 48000, 25920},
        {true, 44100, 18522},
        {false, 44100, 23814},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tone_frame_count(c.success, c.rate), c.frames);
        ToneState state{tone_segments(c.success), 2, 0, static_cast<float>(c.rate)};
        std::vector<float> buffer(2 * 1021);
        std::uint64_t given = 0;
        for (;;) {
            const std::size_t frames = fill_tone(state, c.frames, buffer);
            given += frames;
            // 1021 frames fill the buffer, so a smaller count marks the end: 20160 is 19 full
            // buffers and 761 frames.
            if (frames < 1021) break;
        }
        EXPECT_EQ(given, c.frames) << c.rate;
        EXPECT_EQ(fill_tone(state, c.frames, buffer), 0u);
    }
}

TEST(ToneSample, EveryChannelGetsTheSameValue) {
    const auto reference = mono_stream(true, 48000);
    for (std::uint16_t channels : {1, 2, 8}) {
        for (std::size_t extra : {std::size_t{0}, channels - std::size_t{1}}) {
            ToneState state{tone_segments(true), channels, 0, 48000.0f};
            // Several calls, so a frame split across buffers keeps its place.
            std::vector<float> out;
            for (std::size_t chunk = 0; chunk < 5; ++chunk) {
                // -5 is outside the tone's range, so a sample left unwritten fails the comparison.
                std::vector<float> buffer(997 * channels + extra, -5.0f);
                tone_sample(state, buffer);
                out.insert(out.end(), buffer.begin(), buffer.end());
            }
            std::size_t frame = 0;
            std::size_t in_frame = 0;
            for (std::size_t chunk = 0; chunk < 5; ++chunk) {
                const std::size_t size = 997 * channels + extra;
                for (std::size_t i = 0; i < size; ++i) {
                    const float value = out[chunk * size + i];
                    ASSERT_EQ(value, reference[frame])
                        << channels << " channels, chunk " << chunk << " sample " << i;
                    // A frame ends after its last channel or with the buffer. With 8 channels and
                    // 7 extra samples, the 998th frame gets only 7 and the next buffer begins a
                    // new frame.
                    if (++in_frame == channels || i + 1 == size) {
                        in_frame = 0;
                        ++frame;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kestrava
