// Picture runs with the real FFmpeg: the frames a paused and a playing run
// deliver, and what discarding a run leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/process.h"
#include "player/playback.h"
#include "run_support.h"
#include "support/no_thread_room.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using test::picture_of;
using test::wait_until;

// Every frame until the channel closes (or 30 s pass).
std::vector<VideoFrame> all_frames(Playback& run) {
    std::vector<VideoFrame> frames;
    wait_until(
        [&] {
            for (;;) {
                Received got = run.frames.try_receive();
                if (got.closed) return true;
                if (!got.frame) return false;
                frames.push_back(std::move(*got.frame));
            }
        },
        30s);
    return frames;
}

char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(PictureRun, PausedRunDeliversOneFrameAtItsBaseThenCloses) {
    auto run = Playback::start(test::ffmpeg_on_path(),
                               picture_of(test::tone_video(3), "1.000", false), 1.0, {});
    ASSERT_TRUE(run);
    const auto frames = all_frames(*run);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pts, 1.0);
    EXPECT_EQ(frames[0].size, 160u * 90u * 4u);
    // testsrc2 is colourful and opaque, never a zeroed buffer.
    const auto pixels = frames[0].pixels();
    EXPECT_EQ(pixels[3], 255);
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));
}

TEST(PictureRun, PlayingRunFramesAreSpacedByTheDecodedRate) {
    struct Case {
        double speed;
        double fps;
    };
    for (const Case c : {Case{1.0, 30.0}, Case{2.0, 15.0}}) {
        auto run =
            Playback::start(test::ffmpeg_on_path(),
                            picture_of(test::tone_video(3), "0.500", true, c.speed), 0.5, {});
        ASSERT_TRUE(run);
        const auto frames = all_frames(*run);
        // 2.5 s of media left after the start.
        EXPECT_NEAR(static_cast<double>(frames.size()), 2.5 * c.fps, 2.0) << c.speed;
        for (std::size_t n = 0; n < frames.size(); ++n) {
            EXPECT_EQ(frames[n].pts, 0.5 + static_cast<double>(n) / c.fps) << n;
            EXPECT_EQ(frames[n].size, 160u * 90u * 4u);
        }
    }
}

TEST(PictureRun, MissingFileOrProgramGivesNoFramesOrNoRun) {
    const auto missing = std::filesystem::path("/nonexistent-kestrava/x.mp4");
    auto run = Playback::start(test::ffmpeg_on_path(), picture_of(missing, "0.000", true), 0, {});
    ASSERT_TRUE(run);  // FFmpeg starts, then ends without a frame
    EXPECT_TRUE(all_frames(*run).empty());

    const auto folder = std::filesystem::temp_directory_path();
    EXPECT_FALSE(Playback::start(folder, picture_of(test::tone_video(3), "0.000", true), 0, {}));
}

TEST(PictureRun, DiscardingARunLeavesNoFfmpegWithinASecond) {
    start_process_layer();
    ASSERT_TRUE(test::ffmpeg_children().empty());
    auto run = Playback::start(test::ffmpeg_on_path(),
                               picture_of(test::tone_video(30), "0.000", true), 0.0, {});
    ASSERT_TRUE(run);
    // Nothing is taken: FFmpeg soon waits on its full pipe.
    ASSERT_TRUE(wait_until([] { return test::ffmpeg_children().size() == 1; }, 5s));
    run.reset();
    EXPECT_TRUE(wait_until([] { return test::ffmpeg_children().empty(); }, 1s));
}

// The whole picture fits the pipe and the channel, so FFmpeg has ended and the
// reader waits in send with a full channel: only dropping the run ends it.
TEST(PictureRun, BlockedSendEndsWhenTheRunIsDiscarded) {
    start_process_layer();
    const auto small = test::player_fixture(
        "small16.mp4", {"-f", "lavfi", "-i", "testsrc2=size=16x16:rate=30:duration=1", "-c:v",
                        "libx264", "-preset", "veryfast", "-threads", "1", "-pix_fmt", "yuv420p"});
    const std::size_t threads_before = test::thread_count();
    auto run = Playback::start(test::ffmpeg_on_path(),
                               picture_of(small, "0.000", true, 1.0, {16, 16}), 0.0, {});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->shared->children.size(), 1u);
    const pid_t decoder = run->shared->children.front().pid();
    ASSERT_TRUE(wait_until([&] { return process_state(decoder) == 'Z'; }, 20s));
    EXPECT_EQ(test::thread_count(), threads_before + 1);  // the reader, waiting
    run.reset();
    EXPECT_TRUE(wait_until([&] { return test::thread_count() == threads_before; }, 1s));
}

// In a copy of this program without room for another thread stack; the
// spawner, started before, still runs FFmpeg there.
TEST(PictureRun, NoThreadForTheReaderGivesNoRunAndEndsTheDecoder) {
    const auto ffmpeg = test::ffmpeg_on_path();
    const auto video = test::tone_video(30);
    start_process_layer();
    if (test::in_copy_without_thread_room()) {
        // Processes still start, so a missing run comes from the thread.
        if (auto probe = spawn(Command{.program = ffmpeg, .args = {"-version"}}); !probe) _exit(14);
        if (Playback::start(ffmpeg, picture_of(video, "0.000", true), 0.0, {})) _exit(11);
        _exit(wait_until([] { return test::ffmpeg_children().empty(); }, 1s) ? 0 : 12);
    }
    EXPECT_EQ(test::run_in_copy_without_thread_room(
                  "PictureRun.NoThreadForTheReaderGivesNoRunAndEndsTheDecoder"),
              0);
}

TEST(PictureRun, ClockIsHeldUntilStarted) {
    auto [sender, receiver] = make_frame_channel();
    Playback run = Playback::from_channel(std::move(receiver));
    EXPECT_FALSE(run.clock_started());
    EXPECT_EQ(run.shared->clock_start_ns.load(), 0);
    const auto at = std::chrono::steady_clock::now();
    run.start_clock(at);
    EXPECT_TRUE(run.clock_started());
    EXPECT_EQ(run.shared->clock_start_ns.load(),
              std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
    // Dropping the run closes its end: the feeder's sends fail.
    { Playback gone = std::move(run); }
    VideoFrame frame;
    EXPECT_FALSE(sender.send(std::move(frame)));
}

}  // namespace
}  // namespace kestrava
