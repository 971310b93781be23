// The paced loopback on real threads and clocks: blocks pass through as delivered,
// silence follows when the source falls quiet, and both ends stop it.
#include "engine/loopback_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Fixture {
    std::shared_ptr<GameChannel> channel = std::make_shared<GameChannel>();
    std::shared_ptr<LoopbackFeed> feed =
        std::make_shared<LoopbackFeed>(GameSender(channel), 48000, 2);
    std::thread silence{[feed = feed] { feed->run_silence(); }};
    ~Fixture() {
        feed->close();
        if (silence.joinable()) silence.join();
    }
};

TEST(LoopbackFeed, BlocksPassAsTheyAreThenSilenceWhenQuiet) {
    Fixture f;
    // 20 ms blocks in real time: each comes out as it went in (a late one with its
    // last frame once more; on a busy machine silence may come between them).
    for (int i = 1; i <= 10; ++i) {
        const std::vector<float> block(1920, 0.05f * static_cast<float>(i));
        EXPECT_TRUE(f.feed->deliver(block));
        std::optional<GameBlock> out;
        do {
            out = f.channel->receive_for(2s);
            ASSERT_TRUE(out.has_value()) << "block " << i;
        } while (out->front() == 0.0f);
        ASSERT_GE(out->size(), block.size());
        EXPECT_LE(out->size(), block.size() + 2) << "block " << i;
        EXPECT_TRUE(std::equal(block.begin(), block.end(), out->begin())) << "block " << i;
        std::this_thread::sleep_for(20ms);
    }
    // Then the source falls quiet: silence keeps the channel going.
    const auto quiet_from = Clock::now();
    std::size_t silent_frames = 0;
    while (Clock::now() - quiet_from < 500ms) {
        const std::optional<GameBlock> out = f.channel->receive_for(2s);
        ASSERT_TRUE(out.has_value()) << "no silence after the source fell quiet";
        for (float s : *out) ASSERT_EQ(s, 0.0f);
        silent_frames += out->size() / 2;
    }
    EXPECT_GT(silent_frames, 48000u * 300 / 1000);  // most of the half second
}

TEST(LoopbackFeed, CloseAndAGoneReceiverEndTheSilence) {
    {
        Fixture f;
        f.feed->close();
        f.silence.join();  // returns at once
    }
    {
        Fixture f;
        f.channel->close();  // the receiver is gone: the next silence cannot go
        f.silence.join();
        EXPECT_FALSE(f.feed->deliver(std::vector<float>(2, 0.5f)));
    }
    // The channel closes with the last holder of the feed.
    auto channel = std::make_shared<GameChannel>();
    auto feed = std::make_shared<LoopbackFeed>(GameSender(channel), 48000, 2);
    std::shared_ptr<void> closer = LoopbackFeed::closer(feed);
    std::thread silence([feed] { feed->run_silence(); });
    feed.reset();
    closer.reset();
    silence.join();
    EXPECT_TRUE(channel->closed());
}

}  // namespace
}  // namespace kestrava
