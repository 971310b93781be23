// The player with real FFmpeg decoders: runs replaced before their first frame
// arrives, and a sound stream that must not outlive a run paused while its clock
// is held. The fixture is a 10 s picture whose grey level rises with time (so a
// frame tells where it was decoded) with a tone, made once in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media_fixtures.h"
#include "notify_pulse/pulse_server.h"
#include "player/player.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr ProbeInfo kRampProbe{
    .duration = 10.0, .width = 64, .height = 48, .has_audio = true, .split_tracks = false};

// Grey level (full range) 1.164 * (16 + 20 t - 16) at media time t, with a 440 Hz tone.
fs::path ramp_fixture() {
    return test::player_fixture(
        "ramp.mp4",
        {"-f",
         "lavfi",
         "-i",
         "color=c=black:s=64x48:r=30:d=10,format=yuv420p,geq=lum='16+T*20':cb=128:cr=128",
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:sample_rate=48000:duration=10",
         "-c:v",
         "libx264",
         "-preset",
         "veryfast",
         "-threads",
         "1",
         "-g",
         "60",
         "-c:a",
         "aac",
         "-f",
         "mp4"});
}

double grey_at(double t) { return 1.164 * 20.0 * t; }

// Passes every 10 ms for up to `limit`, collecting the frames the player would show.
std::vector<VideoFrame> run_passes(Player& player, std::chrono::milliseconds limit,
                                   const std::function<bool()>& done) {
    std::vector<VideoFrame> shown;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !done()) {
        PlaybackTick tick = player.advance(Clock::now());
        if (tick.frame) shown.push_back(std::move(*tick.frame));
        std::this_thread::sleep_for(10ms);
    }
    return shown;
}

// The sound streams on the test's own PulseAudio.
int sink_inputs(const test::PulseServer& server) {
    bool ok = false;
    const std::string listed = server.pactl({"list", "short", "sink-inputs"}, &ok);
    if (!ok) return -1;
    return static_cast<int>(std::count(listed.begin(), listed.end(), '\n'));
}

TEST(PlayerRuns, OnlyTheLastOfTwoQuickPausedSeeksShowsItsFrame) {
    const fs::path file = ramp_fixture();
    Player player(test::ffmpeg_path(), file, kRampProbe);
    ASSERT_TRUE(player.has_run());
    player.seek(2.0);
    player.seek(5.0);

    std::vector<VideoFrame> shown = run_passes(player, 20s, [&] { return !player.has_run(); });
    // Nothing more comes from any of the three runs.
    std::vector<VideoFrame> later = run_passes(player, 1s, [] { return false; });
    EXPECT_TRUE(later.empty());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_DOUBLE_EQ(shown[0].pts, 5.0);
    ASSERT_EQ(shown[0].size, 64u * 48u * 4u);
    const double grey = shown[0].pixels()[0];
    EXPECT_NEAR(grey, grey_at(5.0), 8.0);
    EXPECT_DOUBLE_EQ(player.position, 5.0);
    EXPECT_FALSE(player.is_playing());
}

TEST(PlayerRuns, PlayStartsAtTheStillFrameWhateverTheDecoderTakes) {
    const fs::path file = ramp_fixture();
    // Told the file has no sound, so the run needs no sound server.
    Player player(test::ffmpeg_path(), file, {.duration = 10.0, .width = 64, .height = 48});
    player.seek(4.0);
    ASSERT_EQ(run_passes(player, 20s, [&] { return !player.has_run(); }).size(), 1u);

    player.toggle_playback();
    std::vector<VideoFrame> shown;
    double clock_at_first = -1.0;
    const auto deadline = Clock::now() + 20s;
    while (shown.empty() && Clock::now() < deadline) {
        const auto now = Clock::now();
        PlaybackTick tick = player.advance(now);
        if (tick.frame) {
            clock_at_first = player.time_at(now);
            shown.push_back(std::move(*tick.frame));
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_DOUBLE_EQ(shown[0].pts, 4.0);
    EXPECT_DOUBLE_EQ(clock_at_first, 4.0);
    EXPECT_NEAR(shown[0].pixels()[0], grey_at(4.0), 8.0);
    EXPECT_FALSE(player.clock_held());

    // From there on the clock runs, and the frames follow it.
    std::vector<VideoFrame> later = run_passes(player, 1500ms, [] { return false; });
    ASSERT_FALSE(later.empty());
    const double t = player.current_time();
    EXPECT_GT(t, 5.0);
    EXPECT_NEAR(later.back().pts, t, 0.5);
}

TEST(PlayerRuns, PausingWhileTheClockIsHeldKeepsThePositionAndLeavesNoSound) {
    const test::ScratchDir scratch;
    test::PulseServer server(scratch / "pulse");
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.add_default_sink("player_model", {"rate=48000", "channels=2"}));
    const fs::path file = ramp_fixture();
    Player player(test::ffmpeg_path(), file, kRampProbe);
    player.seek(3.0);

    // Playing gives a stream, and pausing ends it.
    player.toggle_playback();
    ASSERT_TRUE(player.is_playing());
    run_passes(player, 10s, [&] { return !player.clock_held() && sink_inputs(server) == 1; });
    EXPECT_FALSE(player.clock_held());
    EXPECT_EQ(sink_inputs(server), 1);
    player.toggle_playback();
    const auto gone_by = Clock::now() + 1s;
    while (sink_inputs(server) != 0 && Clock::now() < gone_by) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sink_inputs(server), 0);

    // Play and pause before the first frame: the clock never ran, and the sound
    // thread, still opening its stream, leaves none behind.
    player.seek(6.0);
    for (int i = 0; i < 5; ++i) {
        player.toggle_playback();
        EXPECT_TRUE(player.clock_held());
        player.toggle_playback();
        EXPECT_DOUBLE_EQ(player.position, 6.0);
        EXPECT_FALSE(player.has_run());
        EXPECT_FALSE(player.is_playing());
    }
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(sink_inputs(server), 0);
}

}  // namespace
}  // namespace kestrava
