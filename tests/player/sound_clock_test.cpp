// The sound callback's arithmetic over a real sample queue: channel spreading,
// gain and mute ranges by media time, the held clock, catching up and waiting
// for the media clock, and a long run on a device clock that drifts either way.
#include "player/sound_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrava {
namespace {

constexpr std::uint32_t kRate = 48000;

// A queue holding `frames` frames whose left sample is the frame's index and
// whose right sample is its negative.
PcmRing numbered(std::size_t frames) {
    PcmRing ring(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float pair[2] = {static_cast<float>(i), -static_cast<float>(i)};
        ring.push(pair);
    }
    return ring;
}

SoundClock clock_at(double base = 0.0, double speed = 1.0, std::vector<EditRange> mutes = {}) {
    return SoundClock({std::move(mutes), base, speed, kRate});
}

TEST(PcmRing, WrapsAndKeepsOrder) {
    PcmRing ring(6);
    const float a[] = {1, 2, 3, 4};
    EXPECT_EQ(ring.push(a), 4u);
    float l = 0, r = 0;
    ASSERT_TRUE(ring.pop_frame(l, r));
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, 2);
    const float b[] = {5, 6, 7, 8, 9};
    EXPECT_EQ(ring.push(b), 4u);  // only what fits
    EXPECT_EQ(ring.size(), 6u);
    EXPECT_EQ(ring.drop_frames(1), 1u);
    ASSERT_TRUE(ring.pop_frame(l, r));
    EXPECT_EQ(l, 5);
    EXPECT_EQ(r, 6);
    EXPECT_EQ(ring.drop_frames(5), 1u);  // only what is there
    EXPECT_FALSE(ring.pop_frame(l, r));
    const float odd[] = {10};
    ring.push(odd);
    EXPECT_FALSE(ring.pop_frame(l, r));  // half a frame is not a frame
    EXPECT_EQ(ring.drop_frames(1), 0u);
}

TEST(SoundClock, SpreadsOverDeviceChannels) {
    struct Case {
        unsigned channels;
        std::size_t samples;  // the last frame may be short
        std::vector<float> want;
    };
    // Frames (0, -0), (1, -1), (2, -2) at gain 0.5.
    const Case cases[] = {
        {1, 3, {0, 0, 0}},
        {2, 6, {0, 0, 0.5f, -0.5f, 1, -1}},
        {6, 15, {0, 0, 0, 0, 0, 0, 0.5f, -0.5f, 0, 0, 0, 0, 1, -1, 0}},
    };
    for (const Case& c : cases) {
        PcmRing ring = numbered(3);
        SoundClock clock = clock_at();
        std::vector<float> out(c.samples, 7.0f);
        clock.fill(out, c.channels, ring, 0.0, 0, 0.5f);
        EXPECT_EQ(out, c.want) << c.channels;
        EXPECT_EQ(clock.played(), 3u);
    }
    // Mono is the average of the two sides.
    PcmRing ring(2);
    const float pair[] = {0.2f, 0.6f};
    ring.push(pair);
    SoundClock clock = clock_at();
    std::vector<float> out(1);
    clock.fill(out, 1, ring, 0.0, 0, 1.0f);
    EXPECT_FLOAT_EQ(out[0], 0.4f);
}

// Plays `frames` frames of constant samples 1.0 in calls of 1000 frames with the
// clock always in step, and gives the output.
std::vector<float> play_in_step(SoundClock& clock, std::size_t frames, float gain) {
    PcmRing ring(frames * 2);
    const std::vector<float> ones(frames * 2, 1.0f);
    ring.push(ones);
    std::vector<float> all;
    std::vector<float> out(2000);
    while (all.size() < frames * 2) {
        clock.fill(out, 2, ring, static_cast<double>(clock.played()) / kRate, 0, gain);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

TEST(SoundClock, MuteRangesByMediaTime) {
    // Base 9 s at 2×: media time 10 s is frame 24000, 12 s is frame 72000.
    SoundClock clock = clock_at(9.0, 2.0, {{10, 12}});
    const std::vector<float> out = play_in_step(clock, 80000, 1.0f);
    for (std::size_t frame = 0; frame < 80000; ++frame) {
        const float want = frame >= 24000 && frame < 72000 ? 0.0f : 1.0f;
        ASSERT_EQ(out[frame * 2], want) << frame;
        ASSERT_EQ(out[frame * 2 + 1], want) << frame;
    }
}

TEST(SoundClock, MutedStillConsumes) {
    SoundClock clock = clock_at();
    const std::vector<float> out = play_in_step(clock, 20000, 0.0f);
    EXPECT_EQ(clock.played(), 20000u);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(SoundClock, HeldClockTakesNothing) {
    PcmRing ring = numbered(1000);
    SoundClock clock = clock_at();
    std::vector<float> out(960, 7.0f);
    clock.fill(out, 2, ring, std::nullopt, 40'000'000, 1.0f);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(clock.played(), 0u);
    EXPECT_EQ(ring.size(), 2000u);
}

TEST(SoundClock, FirstCallDropsExactlyToTheClock) {
    // 300 ms after the start with 40 ms of latency: (0.3 + 0.04) × 48000.
    PcmRing ring = numbered(24000);
    SoundClock clock = clock_at();
    std::vector<float> out(960);
    clock.fill(out, 2, ring, 0.3, 40'000'000, 1.0f);
    EXPECT_EQ(out[0], 16320.0f);
    EXPECT_EQ(out[1], -16320.0f);
    EXPECT_EQ(clock.played(), 16320u + 480u);
}

TEST(SoundClock, FirstSoundAfterAnEmptyStartMeetsTheClock) {
    // The decoder is slower than the picture: the first calls find nothing, and the
    // first samples, 30 ms of clock later, start exactly at the clock, even though
    // 30 ms is within the tolerance for later calls.
    PcmRing ring(20000);
    SoundClock clock = clock_at();
    std::vector<float> out(960, 7.0f);
    clock.fill(out, 2, ring, 0.0, 0, 1.0f);
    clock.fill(out, 2, ring, 0.01, 0, 1.0f);
    EXPECT_EQ(clock.played(), 0u);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    ring = numbered(10000);
    clock.fill(out, 2, ring, 0.03, 0, 1.0f);
    EXPECT_EQ(out[0], 1440.0f);
    EXPECT_EQ(clock.played(), 1440u + 480u);
}

TEST(SoundClock, LateAndEarlyAgainstTheClock) {
    // One clock over one queue; each call gives the clock (in frames of media
    // time elapsed), the frames asked for, and what should come out: how many
    // leading silent frames, which queued frame follows them, and played after.
    PcmRing ring = numbered(40000);
    SoundClock clock = clock_at();
    struct Call {
        const char* name;
        std::uint64_t clock_frames;
        std::size_t frames;
        std::size_t silent;
        float first;
        std::uint64_t played_after;
    };
    const Call calls[] = {
        {"start, in step", 0, 480, 0, 0, 480},
        {"40 ms behind: no drop", 480 + 1920, 480, 0, 480, 960},
        {"60 ms behind: drop to the clock", 960 + 2880, 480, 0, 3840, 4320},
        {"60 ms ahead: silence for the surplus", 4320 - 2880, 4800, 2880, 4320, 4320 + 1920},
        {"in step again", 6240, 480, 0, 6240, 6720},
        {"60 ms ahead over several calls", 6720 - 2880, 480, 480, 0, 6720},
        {"still ahead: silent until in step", 6720 - 2400, 480, 480, 0, 6720},
        {"back in step part way", 6720 - 240, 480, 240, 6720, 6960},
    };
    for (const Call& c : calls) {
        std::vector<float> out(c.frames * 2, 7.0f);
        clock.fill(out, 2, ring, static_cast<double>(c.clock_frames) / kRate, 0, 1.0f);
        for (std::size_t i = 0; i < c.silent * 2; ++i) ASSERT_EQ(out[i], 0.0f) << c.name;
        if (c.silent < c.frames) {
            EXPECT_EQ(out[c.silent * 2], c.first) << c.name;
        }
        EXPECT_EQ(clock.played(), c.played_after) << c.name;
    }
}

TEST(SoundClock, EmptyQueueAndExtremeClocks) {
    PcmRing empty(100);
    SoundClock clock = clock_at();
    std::vector<float> out(960, 7.0f);
    clock.fill(out, 2, empty, 5.0, 0, 1.0f);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(clock.played(), 0u);

    struct Case {
        double elapsed;
        std::int64_t latency_ns;
        std::uint64_t played_after;
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        // Saturates: everything queued is dropped, nothing wraps round to a small count.
        {1e30, 0, 1000},
        {kInf, 0, 1000},
        {1e300, std::numeric_limits<std::int64_t>::max(), 1000},
        // Nothing negative or undefined moves the clock.
        {-5.0, -1, 1},
        {std::numeric_limits<double>::quiet_NaN(), 0, 1},
    };
    for (const Case& c : cases) {
        PcmRing ring = numbered(1000);
        SoundClock fresh = clock_at();
        std::vector<float> one(2);
        fresh.fill(one, 2, ring, c.elapsed, c.latency_ns, 1.0f);
        EXPECT_EQ(fresh.played(), c.played_after) << c.elapsed;
    }
}

// A device asking for 480 frames per call while 10 ms × (1 ± 0.005) of clock
// passes, for 20 minutes: the sound never strays further from the clock than the
// tolerance plus one call, whichever way the device drifts.
TEST(SoundClock, DeviceDriftOverTwentyMinutes) {
    for (const double drift : {1.005, 0.995}) {
        PcmRing ring(kRate + 4096);
        SoundClock clock = clock_at();
        const std::vector<float> feed(4096, 0.25f);
        std::vector<float> out(480 * 2);
        const std::int64_t latency_ns = 40'000'000;
        std::uint64_t worst = 0;
        const int calls = 20 * 60 * 100;
        for (int call = 0; call < calls; ++call) {
            ring.push(feed);
            const double elapsed = call * 0.01 * drift;
            clock.fill(out, 2, ring, elapsed, latency_ns, 1.0f);
            // The clock's frames, with 40 ms of latency (1920 frames).
            const auto expected = static_cast<std::uint64_t>(elapsed * kRate + 1920.0);
            const std::uint64_t played = clock.played();
            const std::uint64_t apart = played > expected ? played - expected : expected - played;
            worst = std::max(worst, apart);
            ASSERT_LE(apart, kRate / 20 + 480) << "drift " << drift << " call " << call;
        }
        // Both corrections were needed and used.
        EXPECT_GT(worst, 480u) << drift;
    }
}

}  // namespace
}  // namespace kestrava
