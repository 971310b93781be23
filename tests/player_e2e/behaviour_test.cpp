// The player as a whole: cut ranges while playing, the end of the file, files
// that misbehave, and the FFmpeg children and sound streams it leaves behind.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

#include "demo_session.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

class PlayerBehaviour : public PlayerScenario {};

// Seconds on the steady clock, which on Linux is shared by all processes, so times from the demo's
// log can be compared with it here.
double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until the monotonic clock reaches `t` (seconds, as the demo logs it).
void sleep_until_time(double t) {
    // A time already past gives a negative rest, and the function returns at once.
    const double left = t - monotonic_now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// A line counts once, however often the part occurs in it.
std::size_t count_with(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

// The start is left out and the end is included, so a run begun exactly at `from` belongs to what
// came before.
std::size_t runs_between(const DemoLog& log, double from, double to) {
    return static_cast<std::size_t>(std::count_if(log.runs.begin(), log.runs.end(),
                                                  [&](double t) { return t > from && t <= to; }));
}

// The cut is made at 2.5 s, well before playback reaches 5 s, so the jump has to come from a range
// added while the player runs.
TEST_F(PlayerBehaviour, CutWhilePlayingJumpsOverTheRange) {
    const DemoLog log = run_demo(
        env.scratch / "cut",
        {media("bars.mp4").string(), "--play", "--cut-at", "2.5", "5:7", "--quit-after", "10"});
    ASSERT_EQ(log.actions.size(), 1u);
    // A frame is shown up to one frame interval before it falls due, so the last
    // one before the jump may lie just past the cut's start.
    constexpr double kEarly = 1.0 / 30;
    // The small tolerance lets a frame at 7 s through even if its time was rounded slightly down.
    const auto after = std::find_if(log.frames.begin(), log.frames.end(),
                                    [](const FrameLine& f) { return f.pts >= 7.0 - 1e-6; });
    ASSERT_NE(after, log.frames.end());
    // There must be a frame before the jump, as the next line steps back by one.
    ASSERT_NE(after, log.frames.begin());
    const auto jump = after - 1;
    EXPECT_LT(jump->pts, 5.0 + kEarly);
    EXPECT_LT(after->pts, 7.05);
    // 420 is 7 × 60. The number is read from the picture itself, so this fails if an old picture
    // is shown under a new pts.
    EXPECT_NEAR(after->strip, 420, 1);
    for (const FrameLine& frame : log.frames) {
        EXPECT_FALSE(frame.pts >= 5.0 + kEarly && frame.pts < 7.0) << "pts " << frame.pts;
    }
    // The jump costs exactly one new run: none would mean decoding through the cut, two a needless
    // restart.
    EXPECT_EQ(runs_between(log, jump->t, after->t), 1u);
}

// From 17 s the last 3 s are played well before the toggle at 7 s, so the toggle meets a player
// that has stopped at the end. Two more seconds then show the new start.
TEST_F(PlayerBehaviour, PlaysToTheEndAndStartsAgainFromZero) {
    const DemoLog log =
        run_demo(env.scratch / "end", {media("bars.mp4").string(), "--seek", "17", "--play",
                                       "--toggle-at", "7", "--quit-after", "9"});
    ASSERT_EQ(log.actions.size(), 1u);
    const double toggle_at = log.actions[0].t;
    std::optional<FrameLine> last_before;
    std::optional<FrameLine> first_after;
    for (const FrameLine& frame : log.frames) {
        // Overwritten until the toggle, so it ends up as the last frame before it, while the line
        // below keeps the first one after it.
        if (frame.t < toggle_at) last_before = frame;
        if (frame.t > toggle_at && !first_after) first_after = frame;
    }
    ASSERT_TRUE(last_before && first_after);
    EXPECT_GE(last_before->pts, 19.9);
    std::optional<StateLine> state_before;
    for (const StateLine& state : log.states) {
        if (state.t < toggle_at) state_before = state;
    }
    ASSERT_TRUE(state_before);
    // At the end the player stops by itself and the clock stands on the duration, not on the last
    // frame's pts.
    EXPECT_FALSE(state_before->playing);
    EXPECT_NEAR(state_before->time, log.duration, 1e-3);
    EXPECT_LT(first_after->pts, 0.1);
    EXPECT_TRUE(log.states.back().playing);
}

// The demo runs as a separate process here because its streams and children have to be looked at
// while it plays.
TEST_F(PlayerBehaviour, FileWithoutSoundPlaysWithoutStreamOrWaveform) {
    DemoProcess demo(env.scratch / "noaudio",
                     {media("noaudio.mp4").string(), "--play", "--quit-after", "4"});
    ASSERT_TRUE(demo.wait_first_frame()) << demo.output();
    // Gives a sound stream time to appear, so that an empty list means something.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(env.pulse.pactl({"list", "short", "sink-inputs"}), "");
    const auto children = ffmpeg_children(demo.pid());
    // Neither sample format may show up on a decoder's command line, so no child is busy with
    // sound.
    EXPECT_EQ(count_with(children, "s16le"), 0u);
    EXPECT_EQ(count_with(children, "f32le"), 0u);
    ASSERT_TRUE(demo.wait_exit(30s));
    const DemoLog log = demo.log();
    ASSERT_FALSE(log.states.empty());
    // Without sound there is nothing to read, so the waveform must be finished in the first logged
    // state already.
    EXPECT_TRUE(log.states.front().waveform_done);
    EXPECT_EQ(log.states.back().entries, 0u);
    EXPECT_GT(log.frames.back().pts, 1.5);
}

// At double speed the 10 s of the demo cover up to 20 s of the file, which lets the clock reach
// the duration long after the pictures have run out.
TEST_F(PlayerBehaviour, TruncatedFileKeepsItsLastFrameWhileTheClockRunsOut) {
    const DemoLog log =
        run_demo(env.scratch / "truncated", {media("truncated.mkv").string(), "--seek", "10",
                                             "--speed", "2", "--play", "--quit-after", "10"});
    ASSERT_FALSE(log.frames.empty());
    const double shown = log.frames.back().pts;
    EXPECT_GT(shown, 11.0);
    EXPECT_LT(shown, 13.5);
    ASSERT_FALSE(log.states.empty());
    // The missing pictures must not hold up the end: the player stops and its clock stands at the
    // full duration.
    EXPECT_FALSE(log.states.back().playing);
    EXPECT_NEAR(log.states.back().time, log.duration, 1e-3);
    // At most one lag restart once play began.
    EXPECT_LE(runs_between(log, log.frames.front().t, log.states.back().t), 1u);
}

TEST_F(PlayerBehaviour, SeeksWhilePlayingLeaveOneDecoderEach) {
    std::vector<std::string> args{media("bars.mp4").string(), "--play", "--quit-after", "9"};
    for (int k = 0; k < 30; ++k) {
        // The seeks come at 2.0, 2.1 and so on to 4.9 s, and their targets run through 1 to 10
        // three times. One decimal keeps binary rounding noise out of the arguments.
        args.insert(args.end(), {"--seek-at", fmt::format("{:.1f}", 2.0 + 0.1 * k),
                                 fmt::format("{}", 1 + k % 10)});
    }
    DemoProcess demo(env.scratch / "seeks", args);
    // The log is read afresh on each try until all 30 seeks are in it; a fixed sleep would depend
    // on the machine's speed.
    ASSERT_TRUE(wait_until([&] { return demo.log().actions.size() == 30; }, 30s)) << demo.output();
    // The decoders of earlier seeks get one second to end before the children are counted.
    sleep_until_time(demo.log().actions.back().t + 1.0);
    const auto children = ffmpeg_children(demo.pid());
    EXPECT_LE(count_with(children, "rawvideo"), 1u);
    EXPECT_LE(count_with(children, "f32le"), 1u);
    EXPECT_TRUE(demo.wait_exit(30s));
}

// The check falls about 1 s after the close at 3 s, while the demo runs on to 6 s. The decoders
// must therefore have ended with the player and not with the process.
TEST_F(PlayerBehaviour, DroppingThePlayerEndsItsDecoders) {
    DemoProcess demo(env.scratch / "close", {media("bars.mp4").string(), "--play", "--close-at",
                                             "3", "--quit-after", "6"});
    ASSERT_TRUE(wait_until([&] { return demo.log().actions.size() == 1; }, 30s)) << demo.output();
    sleep_until_time(demo.log().actions.back().t + 1.0);
    EXPECT_EQ(ffmpeg_children(demo.pid()), std::vector<std::string>{});
    EXPECT_TRUE(demo.wait_exit(30s));
}

// Released at time 0, when the waveform has hardly begun. Its decoder has to go, yet the entries
// read so far must stay.
TEST_F(PlayerBehaviour, ReleaseDuringTheWaveformEndsItsDecoder) {
    DemoProcess demo(env.scratch / "release",
                     {media("bars.mp4").string(), "--release-at", "0", "--quit-after", "4"});
    ASSERT_TRUE(wait_until([&] { return demo.log().actions.size() == 1; }, 30s)) << demo.output();
    const double released = demo.log().actions.back().t;
    sleep_until_time(released + 1.0);
    EXPECT_EQ(ffmpeg_children(demo.pid()), std::vector<std::string>{});
    ASSERT_TRUE(demo.wait_exit(30s));
    const DemoLog log = demo.log();
    std::size_t entries = 0;
    for (const StateLine& state : log.states) {
        // The count may stand still or grow, so each state is compared with the one before it.
        EXPECT_GE(state.entries, entries) << "entries were lost";
        entries = state.entries;
        // Within a second of the release the waveform must report itself done, even though it was
        // not read to the end.
        if (state.t >= released + 1.0) {
            EXPECT_TRUE(state.waveform_done);
        }
    }
}

// The private sound server's process: a child of this test.
pid_t pulse_daemon() {
    // Exactly one match is required, so with several servers none is picked by chance and the
    // caller gets -1.
    const auto daemons = children_named(getpid(), "pulseaudio");
    return daemons.size() == 1 ? daemons.front().pid : -1;
}

TEST_F(PlayerBehaviour, StoppedSoundServerNeitherBlocksNorStopsThePicture) {
    const pid_t daemon = pulse_daemon();
    // This has to stop the test: kill() with -1 signals all processes the user may signal.
    ASSERT_GT(daemon, 0);
    DemoProcess demo(env.scratch / "stopped",
                     {media("bars.mp4").string(), "--toggle-at", "3", "--quit-after", "8"});
    // The server is frozen after the first picture and before the toggle at 3 s, so playback
    // starts against a server that does not answer.
    ASSERT_TRUE(demo.wait_first_frame()) << demo.output();
    // SIGSTOP freezes the process but leaves its connections open, so a client sees silence and no
    // disconnect.
    ASSERT_EQ(kill(daemon, SIGSTOP), 0);
    const bool exited = demo.wait_exit(30s);
    // Resumed before any check can leave the test, so that the server is not left frozen for what
    // runs afterwards.
    kill(daemon, SIGCONT);
    ASSERT_TRUE(exited) << demo.output();
    const DemoLog log = demo.log();
    ASSERT_EQ(log.actions.size(), 1u);
    // The time the toggle itself took: a call that waits for the server would go past this limit.
    EXPECT_LT(log.actions[0].milliseconds, 200.0);
    ASSERT_FALSE(log.frames.empty());
    // About 5 s remain between the toggle and the end, so the picture must have moved on well past
    // 2 s without the sound server.
    EXPECT_GT(log.frames.back().pts, 2.0);
}

}  // namespace
}  // namespace kestrava::test
