/*
 * Exercises a bounded frame channel from both ends: frames arrive in order, four can wait at once,
 * and each end learns when the other has gone. A receive answers with a frame, with nothing yet,
 * or with closed, while a send on a full channel blocks until a frame is taken or the receiver
 * goes. The tests close an end by moving it into a local whose scope ends at once.
 */
#include "player/frame_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// One RGBA pixel, zeroed by make_unique; `size` has to match the four bytes allocated. The tests
// tell frames apart by `pts` alone.
VideoFrame frame_at(double pts) {
    VideoFrame frame;
    frame.pts = pts;
    frame.size = 4;
    frame.rgba = std::make_unique<std::uint8_t[]>(4);
    return frame;
}

TEST(FrameChannel, TellsEmptyFromClosedAndDrained) {
    auto [sender, receiver] = make_frame_channel();
    Received got = receiver.try_receive();
    EXPECT_FALSE(got.frame);
    EXPECT_FALSE(got.closed);

    ASSERT_TRUE(sender.send(frame_at(1.0)));
    ASSERT_TRUE(sender.send(frame_at(2.0)));
    { FrameSender gone = std::move(sender); }

    // Frames sent before the close still come, in order, then the close.
    got = receiver.try_receive();
    ASSERT_TRUE(got.frame);
    EXPECT_EQ(got.frame->pts, 1.0);
    EXPECT_FALSE(got.closed);
    got = receiver.try_receive();
    ASSERT_TRUE(got.frame);
    EXPECT_EQ(got.frame->pts, 2.0);
    got = receiver.try_receive();
    EXPECT_FALSE(got.frame);
    EXPECT_TRUE(got.closed);
}

TEST(FrameChannel, SendWaitsWhileFourFramesWaitAndGoesOnWhenOneIsTaken) {
    auto [sender, receiver] = make_frame_channel();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(sender.send(frame_at(i)));

    // This send blocks, so it needs its own thread; still being unready after 200 ms shows that it
    // waits.
    auto fifth = std::async(std::launch::async, [&sender] { return sender.send(frame_at(4)); });
    EXPECT_EQ(fifth.wait_for(200ms), std::future_status::timeout);

    Received got = receiver.try_receive();
    ASSERT_TRUE(got.frame);
    EXPECT_EQ(got.frame->pts, 0.0);
    // Checked before get(), which would wait without a limit.
    ASSERT_EQ(fifth.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(fifth.get());
    // Frame 0 is gone, so 1 to 3 come from the first fill and 4 from the send that had blocked.
    for (int i = 1; i <= 4; ++i) {
        got = receiver.try_receive();
        ASSERT_TRUE(got.frame);
        EXPECT_EQ(got.frame->pts, i);
    }
}

TEST(FrameChannel, BlockedSendEndsWhenTheReceiverIsDropped) {
    auto [sender, receiver] = make_frame_channel();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(sender.send(frame_at(i)));

    auto blocked = std::async(std::launch::async, [&sender] { return sender.send(frame_at(4)); });
    EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
    { FrameReceiver gone = std::move(receiver); }
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(blocked.get());
    // Every later send fails at once.
    EXPECT_FALSE(sender.send(frame_at(5)));
}

TEST(FrameChannel, EmptyEndsAreClosed) {
    FrameReceiver receiver;
    EXPECT_TRUE(receiver.try_receive().closed);
    FrameSender sender;
    EXPECT_FALSE(sender.send(frame_at(0)));
}

TEST(FrameChannel, MoveAssignmentClosesTheEndItReplaces) {
    auto [first_sender, first_receiver] = make_frame_channel();
    auto [second_sender, second_receiver] = make_frame_channel();
    // The first channel loses its only sender and closes, while `first_sender` now feeds the
    // second channel.
    first_sender = std::move(second_sender);
    EXPECT_TRUE(first_receiver.try_receive().closed);
    EXPECT_TRUE(first_sender.send(frame_at(1.0)));
    EXPECT_TRUE(second_receiver.try_receive().frame);

    auto [third_sender, third_receiver] = make_frame_channel();
    // `second_receiver` now reads the third channel, which leaves `first_sender` without a
    // receiver.
    second_receiver = std::move(third_receiver);
    // The channel whose receiver was replaced refuses frames from now on.
    EXPECT_FALSE(first_sender.send(frame_at(2.0)));
    EXPECT_TRUE(third_sender.send(frame_at(3.0)));
    EXPECT_EQ(second_receiver.try_receive().frame->pts, 3.0);
}

}  // namespace
}  // namespace kestrava
