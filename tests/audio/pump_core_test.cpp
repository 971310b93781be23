// The pump's arithmetic on made-up blocks and times: mixing, the split frame,
// push-to-talk, microphone resampling and backlog, and drift correction.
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

// Blocks of 480 frames at 48000 Hz, each waited for at `at`; frames_out is steered
// by how many blocks were fed before.
TEST(PumpDrift, CorrectionTable) {
    const PumpConfig config{2, 48000, false, 0, true, MicMode::Off, false, true};
    const std::vector<float> block(480 * 2, 0.0f);
    PumpCore core(config, Time{});
    // Feeds blocks without waiting so frames_out reaches `frames`.
    auto fill_to = [&](std::uint64_t frames) {
        while (core.frames_out() + 480 <= frames)
            core.process(block, false, Time{}, false, nullptr);
    };
    auto waited_at = [&](double seconds) {
        core.process(block, true,
                     Time{} + std::chrono::duration_cast<Time::duration>(
                                  std::chrono::duration<double>(seconds)),
                     false, nullptr);
        return core.correction();
    };
    fill_to(48000 * 4);
    EXPECT_EQ(waited_at(4.9), 0);  // nothing in the first 5 s, whatever the lag
    fill_to(48000 * 6);
    EXPECT_EQ(waited_at(6.0), 0);  // first measurement: the baseline (lag +0.01)
    const double base = static_cast<double>(core.frames_out() - 480) / 48000.0 - 6.0;
    // From now on the lag at time t is frames_out/48000 - t; choose t for each d.
    auto at_d = [&](double d) {
        const double t = static_cast<double>(core.frames_out()) / 48000.0 - base - d;
        return waited_at(t);
    };
    EXPECT_EQ(at_d(0.021), -1);
    EXPECT_EQ(at_d(0.010), -1);  // inside the band: unchanged
    EXPECT_EQ(at_d(0.004), 0);
    EXPECT_EQ(at_d(-0.025), 1);
    audio_fault = false;
    fill_to(48000 * 9);  // so that the time for d = 1.2 is past 5 s
    EXPECT_EQ(at_d(1.2), 0);
    EXPECT_TRUE(audio_fault.load());
    audio_fault = false;
}

TEST(PumpDrift, CorrectionShapesTheBlock) {
    const PumpConfig config{2, 48000, false, 0, true, MicMode::Off, false, true};
    PumpCore core(config, Time{});
    const std::vector<float> block(480 * 2, 0.1f);
    while (core.frames_out() < 48000 * 6) core.process(block, false, Time{}, false, nullptr);
    core.process(block, true, Time{} + 6s, false, nullptr);  // baseline
    // Far ahead of the clock by 0.05 s more: drop one frame per block.
    const double base = static_cast<double>(core.frames_out() - 480) / 48000.0 - 6.0;
    const double t = static_cast<double>(core.frames_out()) / 48000.0 - base - 0.05;
    auto out = core.process(
        block, true,
        Time{} + std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(t)),
        false, nullptr);
    ASSERT_EQ(core.correction(), -1);
    EXPECT_EQ(out.size(), 479u * 2);
    const std::vector<float> one(2, 0.1f);
    EXPECT_TRUE(core.process(one, false, Time{}, false, nullptr).empty());
}

TEST(PumpDrift, UnwaitedBlocksAndApplicationSoundNeverCorrect) {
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
