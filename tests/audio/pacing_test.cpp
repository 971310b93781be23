// The pacing rules of the game sources and the channel between them and the pump,
// on made-up times.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/audio_pacing.h"
#include "engine/audio_sources.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
const PaceTime t0{};

TEST(LoopbackPacer, QuietSourceGetsSilenceThenStaysJustBehind) {
    LoopbackPacer pacer(48000, 2, t0);
    EXPECT_EQ(pacer.silence_due(t0 + 39ms, nullptr), 0u);  // less than 40 ms: wait
    const auto m = pacer.silence_due(t0 + 40ms, nullptr);
    EXPECT_EQ(m, 1440u);
    pacer.sent_silence(m);
    // Ten more quiet ticks: each keeps the source 10 to 20 ms behind.
    for (int i = 1; i <= 10; ++i) {
        const PaceTime now = t0 + 40ms + i * 10ms;
        pacer.sent_silence(pacer.silence_due(now, nullptr));
        const double behind = 48.0 * static_cast<double>((40 + i * 10)) - pacer.sent();
        EXPECT_GE(behind, 480.0 - 1);
        EXPECT_LE(behind, 960.0 + 1);
    }
}

TEST(LoopbackPacer, LateBlocksGetOneRepeatedFrame) {
    struct Case {
        const char* what;
        std::size_t samples;
        std::chrono::milliseconds at;
        std::size_t out_samples;
    };
    const Case cases[] = {
        {"2400 frames behind", 960, 50ms, 962},
        {"exactly 20 ms behind: not late", 960, 20ms, 960},
        {"no whole frame", 1, 50ms, 1},
    };
    for (const Case& c : cases) {
        LoopbackPacer pacer(48000, 2, t0);
        GameBlock block(c.samples, 0.0f);
        if (c.samples >= 2) {
            block[c.samples - 2] = 0.3f;
            block[c.samples - 1] = 0.4f;
        }
        pacer.on_block(block, t0 + c.at);
        ASSERT_EQ(block.size(), c.out_samples) << c.what;
        if (c.out_samples > c.samples) {
            EXPECT_EQ(block[c.out_samples - 2], 0.3f);
            EXPECT_EQ(block[c.out_samples - 1], 0.4f);
            EXPECT_EQ(pacer.sent(), 481u);
        }
    }
}

TEST(LoopbackPacer, StallOfMoreThanFiveSecondsJumpsWithAFault) {
    LoopbackPacer pacer(48000, 2, t0);
    bool fault = false;
    EXPECT_EQ(pacer.silence_due(t0 + 5500ms, &fault), 0u);
    EXPECT_TRUE(fault);
    EXPECT_EQ(pacer.sent(), 264000u);
}

TEST(LoopbackPacer, DeficitOfExactly20MsSendsNothing) {
    LoopbackPacer pacer(48000, 2, t0);
    GameBlock block(2, 0.0f);
    pacer.on_block(block, t0);
    pacer.sent_silence(0);
    // At 61 ms: 40 ms quiet would pass, deficit 2928 - 1: not ≤ 960. Use a tighter one.
    LoopbackPacer exact(48000, 2, t0);
    GameBlock b(2 * 960, 0.0f);  // 960 frames sent at t0
    exact.on_block(b, t0);
    EXPECT_EQ(exact.silence_due(t0 + 40ms, nullptr), 0u);  // deficit 960 = 0.02 r
}

// The loop sleeps until next_check: silence must never be due before it, and must be
// due just after it, whatever the pacer has seen.
TEST(LoopbackPacer, NextCheckIsWhenSilenceFirstFallsDue) {
    struct Case {
        const char* what;
        std::size_t block_frames;  // a block at `block_at` (0: none)
        std::chrono::milliseconds block_at;
        std::chrono::milliseconds due;  // after t0
    };
    const Case cases[] = {
        {"nothing came: 40 ms of quiet", 0, 0ms, 40ms},
        {"a block in time: 40 ms of quiet after it", 960, 20ms, 60ms},
        {"a block ahead: until the deficit passes 20 ms", 4800, 10ms, 120ms},
        {"a short block long ago: 50 ms behind comes first", 48, 30ms, 51ms},
    };
    for (const Case& c : cases) {
        LoopbackPacer pacer(48000, 2, t0);
        if (c.block_frames > 0) {
            GameBlock block(2 * c.block_frames, 0.0f);
            pacer.on_block(block, t0 + c.block_at);
        }
        const PaceTime next = pacer.next_check();
        const double due_ms = std::chrono::duration<double, std::milli>(next - t0).count();
        EXPECT_NEAR(due_ms, static_cast<double>(c.due.count()), 1.0) << c.what;
        for (PaceTime at = t0 + c.block_at; at < next; at += 1ms) {
            LoopbackPacer copy = pacer;
            ASSERT_EQ(copy.silence_due(at, nullptr), 0u) << c.what;
        }
        LoopbackPacer copy = pacer;
        EXPECT_GT(copy.silence_due(next + 1ms, nullptr), 0u) << c.what;
    }
}

// A source that hands over every 40 ms has every limit twice as long: a block 40 ms
// apart is not late, two of them without one is quiet.
TEST(LoopbackPacer, LimitsCountInHandOverPeriods) {
    LoopbackPacer pacer(48000, 2, t0, 40ms);
    GameBlock in_time(2 * 1920, 0.0f);
    pacer.on_block(in_time, t0 + 40ms);
    EXPECT_EQ(in_time.size(), 2u * 1920) << "40 ms behind: not late";
    GameBlock late(2 * 1920, 0.0f);
    pacer.on_block(late, t0 + 85ms);
    EXPECT_EQ(late.size(), 2u * 1920 + 2) << "45 ms behind: one repeated frame";
    EXPECT_EQ(pacer.next_check(), t0 + 165ms);  // 80 ms of quiet
    EXPECT_EQ(pacer.silence_due(t0 + 164ms, nullptr), 0u);
    // 3841 frames sent; at 166 ms 7968 are due: silence to 20 ms behind.
    EXPECT_EQ(pacer.silence_due(t0 + 166ms, nullptr), 7968u - 3841u - 960u);
}

TEST(AppSoundPacer, Table) {
    struct Case {
        const char* what;
        std::chrono::milliseconds now;
        std::size_t frames;
        std::size_t out_frames;
        bool fault;
    };
    const Case cases[] = {
        {"5 s behind: jump and fault", 5100ms, 0, 0, true},
        {"more than 50 ms behind: silence", 100ms, 0, 4800 - 480, false},
        {"quiet and more than 20 ms behind: silence", 41ms, 0, 1968 - 480, false},
        {"more than 20 ms behind with data: one copy", 30ms, 10, 11, false},
        {"not late: as it is", 10ms, 480, 480, false},
    };
    for (const Case& c : cases) {
        AppSoundPacer pacer(t0);
        GameBlock block(c.frames * 2, 0.25f);
        bool fault = false;
        pacer.tick(block, t0 + c.now, &fault);
        EXPECT_EQ(block.size(), c.out_frames * 2) << c.what;
        EXPECT_EQ(fault, c.fault) << c.what;
    }
    // More than 960 frames ahead: the last frame goes.
    AppSoundPacer ahead(t0);
    GameBlock big(2 * 2000, 0.1f);
    ahead.tick(big, t0 + 10ms, nullptr);
    EXPECT_EQ(big.size(), 2u * 1999);
    // An empty block within 40 ms of data is not quiet: no silence at 30 ms.
    AppSoundPacer recent(t0);
    GameBlock some(2 * 10, 0.1f);
    recent.tick(some, t0 + 5ms, nullptr);
    GameBlock none;
    recent.tick(none, t0 + 30ms, nullptr);
    EXPECT_TRUE(none.empty());
}

TEST(AppMixer, SumsLiveInputsOverTheShortest) {
    AppMixer mixer;
    mixer.add(1, std::vector<float>(480 * 2, 0.25f), t0);
    EXPECT_EQ(mixer.mix(t0 + 10ms).size(), 480u * 2);  // one input: all of it

    mixer.add(1, std::vector<float>(480 * 2, 0.25f), t0 + 20ms);
    mixer.add(2, std::vector<float>(470 * 2, 0.5f), t0 + 20ms);
    auto both = mixer.mix(t0 + 30ms);
    ASSERT_EQ(both.size(), 470u * 2);
    EXPECT_FLOAT_EQ(both[0], 0.75f);

    // Input 2 quiet for 50 ms: input 1 alone (its 10 frames left plus the new ones).
    mixer.add(1, std::vector<float>(100 * 2, 0.25f), t0 + 75ms);
    auto alone = mixer.mix(t0 + 80ms);
    EXPECT_EQ(alone.size(), 110u * 2);
    EXPECT_FLOAT_EQ(alone[0], 0.25f);

    // More than 100 ms in one FIFO: the oldest go.
    AppMixer full;
    for (int i = 0; i < 12; ++i) full.add(7, std::vector<float>(480 * 2, float(i)), t0);
    auto kept = full.mix(t0);
    ASSERT_EQ(kept.size(), AppMixer::kMaxFrames * 2);
    EXPECT_EQ(kept.front(), 2.0f);
}

TEST(Downmix, MeanOfEachFrameAndMicCap) {
    std::deque<float> out;
    downmix_to_mono(std::vector<float>{0.5f, -0.5f}, 2, out);
    downmix_to_mono(std::vector<float>{0.3f, 0.3f, 0.3f}, 3, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.3f);

    MicQueue queue;
    for (int i = 0; i < 6; ++i)
        queue_mic_samples(queue, std::vector<float>(16000, float(i)), 1, 16000);
    EXPECT_EQ(queue.samples.size(), 5u * 16000);  // at most 5 s
    EXPECT_EQ(queue.samples.front(), 1.0f);       // the oldest second went
}

TEST(GameChannel, CapDropsTheOldestAndFaultsOnce) {
    std::atomic<bool> fault{false};
    auto channel = std::make_shared<GameChannel>(10, &fault);
    GameSender sender(channel);
    EXPECT_TRUE(sender.send(GameBlock(4, 1.0f)));
    EXPECT_TRUE(sender.send(GameBlock(4, 2.0f)));
    EXPECT_FALSE(fault.load());
    EXPECT_TRUE(sender.send(GameBlock(4, 3.0f)));
    EXPECT_TRUE(fault.load());
    EXPECT_EQ(channel->queued_samples(), 8u);
    EXPECT_EQ(channel->try_receive()->front(), 2.0f);

    // The last copy of the sender closes it; the rest still drains.
    {
        GameSender copy = sender;
        sender = GameSender();
        EXPECT_FALSE(channel->closed());
    }
    EXPECT_TRUE(channel->closed());
    EXPECT_TRUE(channel->receive().has_value());
    EXPECT_FALSE(channel->receive().has_value());
    EXPECT_FALSE(channel->receive_for(10ms).has_value());
}

}  // namespace
}  // namespace kestrava
