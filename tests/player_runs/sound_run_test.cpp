// The sound side of playing runs against a private PulseAudio: the sound is
// heard, discarding ends it, and a server that does not answer never holds up
// the caller or leaves anything behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <span>
#include <thread>

#include "audio_capture/tone_meter.h"
#include "notify_pulse/pulse_server.h"
#include "platform/process.h"
#include "player/master_volume.h"
#include "player/playback.h"
#include "run_support.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::wait_until;

constexpr const char* kSink = "player_sink";

// Continues a stopped server whatever way the test ends.
class StoppedServer {
   public:
    explicit StoppedServer(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~StoppedServer() { resume(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

   private:
    pid_t pid_;
};

class SoundRun : public ::testing::Test {
   protected:
    void SetUp() override {
        start_process_layer();
        ASSERT_TRUE(server_.ready());
        ASSERT_TRUE(server_.add_default_sink(kSink, {"rate=48000", "channels=2"}));
        video_ = test::tone_video(10);
    }

    std::optional<Playback> start_playing() {
        SoundStart sound{.command = SoundCommand{.start_text = "0.000", .file = video_},
                         .mutes = {},
                         .base = 0.0,
                         .speed = 1.0};
        return Playback::start(test::ffmpeg_on_path(), test::picture_of(video_, "0.000", true), 0.0,
                               std::move(sound));
    }

    // Takes frames as the window would for `how_long`, starting the clock at the
    // first; the number taken.
    static int take_frames(Playback& run, std::chrono::milliseconds how_long) {
        int taken = 0;
        const auto until = Clock::now() + how_long;
        while (Clock::now() < until) {
            Received got = run.frames.try_receive();
            if (got.frame) {
                if (!run.clock_started()) run.start_clock(Clock::now());
                ++taken;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return taken;
    }

    bool no_sink_inputs() const {
        bool ok = false;
        const std::string listed = server_.pactl({"list", "short", "sink-inputs"}, &ok);
        return ok && listed.empty();
    }

    test::ScratchDir scratch_;
    test::PulseServer server_{scratch_ / "pulse"};
    std::filesystem::path video_;
};

// Channel 0 of an interleaved float recording.
std::vector<float> left_channel(const std::filesystem::path& raw, unsigned channels) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> all;
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) all.push_back(sample);
    std::vector<float> left;
    for (std::size_t i = 0; i < all.size(); i += channels) left.push_back(all[i]);
    return left;
}

TEST_F(SoundRun, PlayingRunIsHeardAndDiscardingEndsBothDecoders) {
    test::MonitorRecorder recorder(kSink, 2, scratch_ / "monitor.raw", true);
    ASSERT_TRUE(recorder.wait_started(server_));

    auto run = start_playing();
    ASSERT_TRUE(run);
    EXPECT_GT(take_frames(*run, 2500ms), 30);
    EXPECT_EQ(test::ffmpeg_children().size(), 2u);
    EXPECT_FALSE(no_sink_inputs());
    recorder.stop();

    const auto levels = test::window_levels(left_channel(recorder.file(), 2), 1000.0);
    const auto loud = std::count_if(levels.begin(), levels.end(), [](double l) { return l > -30; });
    // lavfi's sine is at -18 dBFS; at least a second of it came through.
    EXPECT_GT(loud, 20) << "of " << levels.size() << " windows";

    run.reset();
    EXPECT_TRUE(wait_until([] { return test::ffmpeg_children().empty(); }, 1s));
    EXPECT_TRUE(wait_until([&] { return no_sink_inputs(); }, 3s));
}

// The master gain and mute switch act on the running stream, at the next fill.
TEST_F(SoundRun, MasterVolumeAndMuteActOnTheRunningStream) {
    test::MonitorRecorder recorder(kSink, 2, scratch_ / "monitor.raw", true);
    ASSERT_TRUE(recorder.wait_started(server_));
    auto run = start_playing();
    ASSERT_TRUE(run);
    ASSERT_TRUE(wait_until(
        [&] {
            take_frames(*run, 20ms);
            return run->clock_started();
        },
        10s));
    take_frames(*run, 3000ms);
    master_volume.store(0.5f);
    take_frames(*run, 3000ms);
    master_muted.store(true);
    take_frames(*run, 2000ms);
    recorder.stop();
    master_volume.store(1.0f);
    master_muted.store(false);

    const auto levels = test::window_levels(left_channel(recorder.file(), 2), 1000.0);
    ASSERT_GT(levels.size(), 40u);
    const double full = *std::max_element(levels.begin(), levels.end());
    std::vector<double> at_full, at_half;
    for (double level : levels) {
        if (level > full - 2) at_full.push_back(level);
        if (level > full - 9 && level < full - 4) at_half.push_back(level);
    }
    // Three seconds at each gain; a loaded machine may lose some windows to
    // gaps in the sound.
    EXPECT_GT(at_full.size(), 15u);
    EXPECT_GT(at_half.size(), 15u);
    const auto median = [](std::vector<double> v) {
        std::ranges::nth_element(v, v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
        return v[v.size() / 2];
    };
    if (!at_full.empty() && !at_half.empty()) {
        EXPECT_NEAR(median(at_full) - median(at_half), 6.02, 1.0);
    }
    // The last second, more than half a second after the mute, is silent.
    const auto last_second = std::span(levels).last(20);
    EXPECT_LT(*std::ranges::max_element(last_second), -45);
}

// Restarts as fast as seeks come: every discarded run's sound thread ends what
// it made, and only the last run's two decoders and stream stay.
TEST_F(SoundRun, ThirtyRestartsInThreeSecondsLeaveOnlyTheLastRun) {
    std::optional<Playback> run;
    for (int i = 0; i < 30; ++i) {
        run = start_playing();
        ASSERT_TRUE(run);
        take_frames(*run, 100ms);
    }
    EXPECT_TRUE(wait_until([] { return test::ffmpeg_children().size() == 2; }, 1s))
        << test::ffmpeg_children().size();
    const auto stream_count = [&] {
        const std::string listed = server_.pactl({"list", "short", "sink-inputs"});
        return std::ranges::count(listed, '\n');
    };
    EXPECT_TRUE(wait_until([&] { return stream_count() == 1; }, 2s)) << stream_count();
    run.reset();
    EXPECT_TRUE(wait_until([] { return test::ffmpeg_children().empty(); }, 1s));
    EXPECT_TRUE(wait_until([&] { return no_sink_inputs(); }, 3s));
}

TEST_F(SoundRun, HeldClockIsSilent) {
    test::MonitorRecorder recorder(kSink, 2, scratch_ / "monitor.raw", true);
    ASSERT_TRUE(recorder.wait_started(server_));
    auto run = start_playing();
    ASSERT_TRUE(run);
    // The stream is open, its FFmpeg runs, but nothing starts the clock.
    ASSERT_TRUE(wait_until([&] { return !no_sink_inputs(); }, 5s));
    std::this_thread::sleep_for(1500ms);
    recorder.stop();
    const auto levels = test::window_levels(left_channel(recorder.file(), 2), 1000.0);
    ASSERT_FALSE(levels.empty());
    EXPECT_LT(*std::max_element(levels.begin(), levels.end()), -45);
}

// Nothing of the sound side is there: the picture plays alone.
void expect_no_sound_side(Playback& run) {
    EXPECT_EQ(test::ffmpeg_children().size(), 1u);  // the picture decoder alone
    std::lock_guard lock(run.shared->mutex);
    EXPECT_EQ(run.shared->children.size(), 1u);
    EXPECT_FALSE(run.shared->output);
}

TEST_F(SoundRun, NoSinkOrNoServerGivesASilentRun) {
    {
        SCOPED_TRACE("no sink");
        server_.pactl({"unload-module", "module-null-sink"});
        auto run = start_playing();
        ASSERT_TRUE(run);
        EXPECT_GT(take_frames(*run, 2000ms), 20);
        expect_no_sound_side(*run);
    }
    {
        SCOPED_TRACE("no server");
        const std::string address = std::getenv("PULSE_SERVER");
        setenv("PULSE_SERVER", ("unix:" + (scratch_ / "no-such-socket").string()).c_str(), 1);
        auto run = start_playing();
        ASSERT_TRUE(run);
        EXPECT_GT(take_frames(*run, 2000ms), 20);
        expect_no_sound_side(*run);
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
}

TEST_F(SoundRun, StoppedServerLeavesTheRunSilentWithoutHoldingTheCaller) {
    StoppedServer stopped(server_.pid());
    const auto before = Clock::now();
    auto run = start_playing();
    EXPECT_LT(Clock::now() - before, 200ms);
    ASSERT_TRUE(run);
    // The picture plays while the output's open waits out its 2 s.
    EXPECT_GT(take_frames(*run, 3500ms), 30);
    stopped.resume();
    std::this_thread::sleep_for(500ms);
    expect_no_sound_side(*run);
    EXPECT_TRUE(no_sink_inputs());
}

TEST_F(SoundRun, RunDiscardedWhileItsOutputOpensLeavesNothing) {
    StoppedServer stopped(server_.pid());
    auto run = start_playing();
    ASSERT_TRUE(run);
    std::this_thread::sleep_for(300ms);
    run.reset();
    // The server answers again before the open gives up: the open succeeds
    // after the run has gone, and the sound thread ends what it made itself.
    stopped.resume();
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(test::ffmpeg_children().empty());
    EXPECT_TRUE(wait_until([&] { return no_sink_inputs(); }, 3s));
}

}  // namespace
}  // namespace kestrava
