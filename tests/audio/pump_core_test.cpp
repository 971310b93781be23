// The pump's arithmetic on made-up blocks and times: mixing, the split frame,
// push-to-talk, microphone resampling and backlog, and holding the written sound
// to the capture's time line.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/audio_pump.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Time = PumpCore::Time;

std::vector<float> run(PumpCore& core, std::vector<float> block, MicQueue* queue, bool ptt = false,
                       Time now = Time{}) {
    auto out = core.process(block, false, now, ptt, queue);
    return {out.begin(), out.end()};
}

TEST(PumpCore, MixingTable) {
    struct Case {
        const char* what;
        PumpConfig config;
        std::vector<float> block;
        std::vector<float> mic;  // queued microphone samples (none: no queue)
        bool ptt;
        std::vector<float> expected;
    };
    PumpConfig plain{2, 48000, false, 0, true, MicMode::Off, false, true};
    PumpConfig mic_only{2, 48000, true, 48000, false, MicMode::Always, false, true};
    PumpConfig split{2, 48000, true, 48000, true, MicMode::Always, true, true};
    PumpConfig ptt{2, 48000, true, 48000, true, MicMode::PushToTalk, true, true};
    PumpConfig split_no_mic{2, 48000, false, 0, true, MicMode::Always, true, true};
    const Case cases[] = {
        {"2 ch without microphone clamps", plain, {1.5f, -1.5f}, {}, false, {1.0f, -1.0f}},
        {"system sound off: the microphone on every channel",
         mic_only,
         {0.7f, 0.7f},
         {0.25f},
         false,
         {0.25f, 0.25f}},
        {"split frame", split, {0.8f, 0.8f}, {0.5f}, false, {1.0f, 1.0f, 0.8f, 0.8f, 0.5f}},
        {"push-to-talk not held", ptt, {0.1f, 0.2f}, {0.5f}, false, {0.1f, 0.2f, 0.1f, 0.2f, 0.0f}},
        {"push-to-talk held", ptt, {0.1f, 0.2f}, {0.5f}, true, {0.6f, 0.7f, 0.1f, 0.2f, 0.5f}},
        {"split without an open microphone: zeros in its slot",
         split_no_mic,
         {0.1f, 0.2f},
         {},
         false,
         {0.1f, 0.2f, 0.1f, 0.2f, 0.0f}},
    };
    for (const Case& c : cases) {
        PumpCore core(c.config, Time{});
        MicQueue queue;
        queue.samples.assign(c.mic.begin(), c.mic.end());
        const auto out = run(core, c.block, c.config.has_mic ? &queue : nullptr, c.ptt);
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.what;
    }
}

TEST(PumpCore, PushToTalkUpStillConsumesTheQueue) {
    PumpCore core({2, 48000, true, 48000, true, MicMode::PushToTalk, true, true}, Time{});
    MicQueue queue;
    queue.samples.assign(1920, 0.5f);  // exactly the 40 ms target: step 1
    run(core, std::vector<float>(480 * 2, 0.0f), &queue, false);
    EXPECT_EQ(queue.samples.size(), 1920u - 480u);
}

TEST(PumpCore, HalfRateMicrophoneIsInterpolated) {
    PumpCore core({1, 48000, true, 24000, true, MicMode::Always, false, true}, Time{});
    MicQueue queue;
    queue.samples.assign(960, 0.0f);  // 40 ms at 24000 Hz
    queue.samples[0] = 0.2f;
    queue.samples[1] = 0.4f;
    queue.samples[2] = 0.6f;
    const auto out = run(core, std::vector<float>(4, 0.0f), &queue);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[0], 0.2f);
    EXPECT_FLOAT_EQ(out[1], 0.3f);
    EXPECT_FLOAT_EQ(out[2], 0.4f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
}

TEST(PumpCore, BacklogIsCutToTheNewest40Ms) {
    PumpCore core({2, 48000, true, 48000, true, MicMode::Always, true, true}, Time{});
    MicQueue queue;
    for (int i = 0; i < 30000; ++i) queue.samples.push_back(static_cast<float>(i));
    run(core, std::vector<float>(480 * 2, 0.0f), &queue);
    ASSERT_EQ(queue.samples.size(), 1920u);
    EXPECT_EQ(queue.samples.back(), 29999.0f);
}

TEST(PumpCore, SixChannelSplitFrameHas13Samples) {
    PumpCore core({6, 48000, true, 48000, true, MicMode::Always, true, true}, Time{});
    MicQueue queue;
    EXPECT_EQ(run(core, std::vector<float>(6 * 10, 0.1f), &queue).size(), 130u);
}

Time at_seconds(double seconds) {
    return Time{} +
           std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(seconds));
}

// The first block waited for is placed so that it ends at its arrival on the time
// line that begins at the pump's zero: silence before it when it came late, its
// head dropped when it reaches back before the zero.
TEST(PumpTimeLine, FirstWaitedBlockIsPlaced) {
    struct Case {
        double arrival;      // seconds after the zero
        std::size_t zeros;   // frames of silence written before the block
        std::size_t frames;  // frames of the block written
    };
    const std::vector<Case> cases{
        {0.010, 0, 480}, {0.030, 960, 480}, {0.500, 23520, 480}, {0.005, 0, 240}, {0.0, 0, 0}};
    const std::vector<float> block(480 * 2, 0.25f);
    for (const Case& c : cases) {
        PumpCore core({2, 48000, false, 0, true, MicMode::Off, false, true}, Time{});
        const auto out = core.process(block, true, at_seconds(c.arrival), false, nullptr);
        ASSERT_EQ(out.size(), (c.zeros + c.frames) * 2) << c.arrival;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], i < c.zeros * 2 ? 0.0f : 0.25f) << c.arrival << " at " << i;
        }
        EXPECT_EQ(core.pending(), 0) << c.arrival;
        EXPECT_EQ(core.correction(), 0) << c.arrival;
        // Placed once: a later block is written whole.
        EXPECT_EQ(core.process(block, false, at_seconds(9.0), false, nullptr).size(), 480u * 2);
    }
}

TEST(PumpTimeLine, PlacingKeepsTheNewestMicrophone40Ms) {
    PumpCore core({2, 48000, true, 48000, true, MicMode::Always, false, true}, Time{});
    MicQueue queue;
    for (int i = 0; i < 24000; ++i) queue.samples.push_back(static_cast<float>(i) / 24000.0f);
    const std::vector<float> block(480 * 2, 0.0f);
    const auto out = core.process(block, true, at_seconds(0.010), false, &queue);
    ASSERT_EQ(out.size(), 480u * 2);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(24000 - 1920) / 24000.0f);
    EXPECT_EQ(queue.samples.size(), 1920u - 480u);
}

// A block mixed `waited` after its time takes the microphone samples from that far
// back: the queue is held at 40 ms plus the wait, the older samples skipped, and
// a queue too short for the wait reads as silence.
TEST(PumpTimeLine, MicrophoneIsTakenFromTheBlocksOwnTime) {
    struct Case {
        double waited;
        float first;       // the first voice sample written
        std::size_t left;  // queued after the block
    };
    const std::vector<Case> cases = {
        {0.0, 22080, 1440},  // the newest 40 ms
        {0.1, 17280, 6240},  // 40 ms and the 100 ms waited
        {1.0, 0, 24000},     // more than the queue holds: silence, nothing taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waited);
        PumpCore core({2, 48000, true, 48000, true, MicMode::Always, false, true}, Time{});
        MicQueue queue;
        for (int i = 0; i < 24000; ++i) queue.samples.push_back(static_cast<float>(i) / 24000.0f);
        const std::vector<float> block(480 * 2, 0.0f);
        const Time now = at_seconds(1.0);
        const auto out = core.process(block, false, now, false, &queue,
                                      now + std::chrono::duration_cast<Time::duration>(
                                                std::chrono::duration<double>(c.waited)));
        ASSERT_EQ(out.size(), 480u * 2);
        EXPECT_FLOAT_EQ(out[0], c.first / 24000.0f);
        EXPECT_EQ(queue.samples.size(), c.left);
    }
}

// Blocks of 480 frames at 48000 Hz. Between measurements the pump is fed blocks it
// did not wait for, so that each measurement is alone in its second.
class PumpDrift : public ::testing::Test {
   protected:
    PumpDrift() { core_.process(block_, true, at_seconds(0.010), false, nullptr); }

    // A block waited for when the written sound is `off` seconds ahead of the time
    // line; returns the correction then in force.
    int waited_off(double off) {
        const double next = last_ + 1.5;
        while (static_cast<double>(core_.frames_out()) / 48000.0 < next) {
            core_.process(block_, false, Time{}, false, nullptr);
        }
        const double written = static_cast<double>(static_cast<std::int64_t>(core_.frames_out()) +
                                                   480 + core_.pending()) /
                               48000.0;
        last_ = written - off;
        out_ = core_.process(block_, true, at_seconds(last_), false, nullptr).size() / 2;
        return core_.correction();
    }

    PumpCore core_{{2, 48000, false, 0, true, MicMode::Off, false, true}, Time{}};
    std::vector<float> block_ = std::vector<float>(480 * 2, 0.1f);
    double last_ = 0.010;
    std::size_t out_ = 0;  // frames written for the last waited block
};

TEST_F(PumpDrift, CorrectionTable) {
    EXPECT_EQ(waited_off(0.0), 0);
    EXPECT_EQ(waited_off(0.021), -1);
    EXPECT_EQ(out_, 479u);             // frame 0 dropped
    EXPECT_EQ(waited_off(0.010), -1);  // inside the band: unchanged
    EXPECT_EQ(waited_off(0.004), 0);
    EXPECT_EQ(waited_off(-0.025), 1);
    EXPECT_EQ(out_, 481u);  // the last frame repeated
    EXPECT_EQ(waited_off(-0.010), 1);
    EXPECT_EQ(waited_off(0.0), 0);
    EXPECT_FALSE(audio_fault.load());
}

TEST_F(PumpDrift, FarOffTheTimeLineJumps) {
    // 80 ms ahead: 3840 frames are dropped, this block's 480 among them.
    EXPECT_EQ(waited_off(0.080), 0);
    EXPECT_EQ(out_, 0u);
    EXPECT_EQ(core_.pending(), -3360);
    EXPECT_EQ(core_.process(block_, false, Time{}, false, nullptr).size(), 0u);
    EXPECT_EQ(core_.pending(), -2880);
    // 60 ms behind: silence first, then the block.
    EXPECT_EQ(waited_off(-0.060), 0);
    EXPECT_EQ(core_.pending(), 0);
    EXPECT_EQ(out_, 2880u + 480u);
    EXPECT_FALSE(audio_fault.load());
    // More than a second off: the source is broken; the pump jumps all the same.
    EXPECT_EQ(waited_off(1.2), 0);
    EXPECT_TRUE(audio_fault.load());
    EXPECT_EQ(core_.pending(), -57600 + 480);
    audio_fault = false;
}

TEST_F(PumpDrift, ALateBlockAloneChangesNothing) {
    EXPECT_EQ(waited_off(0.0), 0);
    // Within the same second, a block that arrives 40 ms late.
    const double late = last_ + 0.2;
    while (static_cast<double>(core_.frames_out() + 480) / 48000.0 < late - 0.040) {
        core_.process(block_, false, Time{}, false, nullptr);
    }
    EXPECT_EQ(core_.process(block_, true, at_seconds(late), false, nullptr).size(), 480u * 2);
    EXPECT_EQ(core_.correction(), 0);
    EXPECT_EQ(core_.pending(), 0);
    // Late for a whole second: the source is behind; a frame a block is added.
    EXPECT_EQ(waited_off(-0.030), 1);
}

TEST(PumpTimeLine, UnwaitedBlocksAndApplicationSoundNeverCorrect) {
    const std::vector<float> block(480 * 2, 0.0f);
    PumpCore unwaited({2, 48000, false, 0, true, MicMode::Off, false, true}, Time{});
    PumpCore app({2, 48000, false, 0, true, MicMode::Off, false, false}, Time{});
    for (int i = 0; i < 2000; ++i) {
        unwaited.process(block, false, Time{} + 60s, false, nullptr);
        app.process(block, true, Time{} + std::chrono::seconds(6 + i), false, nullptr);
    }
    EXPECT_EQ(unwaited.correction(), 0);
    EXPECT_EQ(app.correction(), 0);
}

}  // namespace
}  // namespace kestrava

namespace kestrava {
namespace {

TEST(PumpCore, MicrophoneAtAnotherRateKeepsSoundingAfterABacklogCut) {
    PumpCore core({2, 48000, true, 44100, true, MicMode::Always, true, true}, PumpCore::Time{});
    MicQueue queue;
    queue.samples.assign(88201, 0.5f);
    const std::vector<float> block(480 * 2, 0.1f);
    for (int k = 0; k < 3; ++k) {
        const auto out = core.process(block, false, PumpCore::Time{}, false, &queue);
        ASSERT_EQ(out.size(), 480u * 5);
        EXPECT_FLOAT_EQ(out[4], 0.5f) << k;
        for (int i = 0; i < 441; ++i) queue.samples.push_back(0.5f);
    }
}

}  // namespace
}  // namespace kestrava
