// Tones played for real into a private PulseAudio daemon, recorded from the
// default sink's monitor and measured.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "notify/notify.h"
#include "notify/tones.h"
#include "notify_pulse/pulse_server.h"
#include "support/scratch.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// Waits until no tone is playing; false after `limit`.
bool wait_tones_done(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (tones_in_flight() > 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Linux lists one numbered entry per thread here; the test for a dot skips "." and "..". The
// result is 0 if the folder cannot be opened.
int thread_count() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count;
}

// gtest builds a new fixture for each test, so each gets its own daemon. Members are destroyed in
// reverse order: the recorder stops first, then the server, and the scratch folder goes last.
class TonePlayback : public ::testing::Test {
   protected:
    void SetUp() override {
        sounds_enabled = true;
        ASSERT_TRUE(server_.ready()) << "pulseaudio did not start";
    }
    void TearDown() override { sounds_enabled = true; }

    // Plays one tone into a fresh default sink and returns its recording.
    void record_tone(bool success, const std::string& sink, unsigned channels,
                     const std::vector<std::string>& sink_args) {
        // ASSERT macros work only in functions returning void, which is why the recording is left
        // in recorder_.
        ASSERT_TRUE(server_.add_default_sink(sink, sink_args));
        // The feeder is on, so the monitor has no gaps and times in the file match real durations.
        recorder_ =
            std::make_unique<MonitorRecorder>(sink, channels, scratch_ / (sink + ".raw"), true);
        ASSERT_TRUE(recorder_->wait_started(server_));
        const auto before = std::chrono::steady_clock::now();
        play_sound(success);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);  // never waits for sound
        ASSERT_TRUE(wait_tones_done(10s));
        std::this_thread::sleep_for(800ms);  // the recording's own latency
        // Stopping here also matters to tests that record again: wait_started accepts any
        // recording stream, so this one must be gone by then.
        recorder_->stop();
    }

    ScratchDir scratch_;
    PulseServer server_{scratch_.path()};
    std::unique_ptr<MonitorRecorder> recorder_;
};

TEST_F(TonePlayback, SuccessIsOneRisingChime) {
    record_tone(true, "chime", 2, {"format=float32le", "rate=48000", "channels=2"});
    const auto sounds = detect_sounds(*recorder_);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_NEAR(sounds[0].length(), 0.22, 0.01);
    const double onset = sounds[0].start;
    // The window of 0.3 s is longer than the chime and covers all of it. The 0.22 below is an
    // amplitude; the one above is seconds.
    const SoxStat whole = sox_stat(*recorder_, onset, 0.3);
    ASSERT_TRUE(whole.ok);
    EXPECT_NEAR(whole.peak, 0.22, 0.01);
    // sox gives one frequency per window, so each note is measured alone: 15 to 48 ms after the
    // onset for the low one, 95 to 185 ms for the high one.
    const SoxStat low = sox_stat(*recorder_, onset + 0.015, 0.033);
    const SoxStat high = sox_stat(*recorder_, onset + 0.095, 0.090);
    EXPECT_NEAR(low.frequency, 880, 880 * 0.03);
    EXPECT_NEAR(high.frequency, 1320, 1320 * 0.03);
}

TEST_F(TonePlayback, FailureIsTwoLowBeeps) {
    record_tone(false, "beeps", 2, {"format=float32le", "rate=48000", "channels=2"});
    const auto sounds = detect_sounds(*recorder_);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_NEAR(sounds[0].length(), 0.12, 0.01);
    // The gap of 60 ms is well above the 20 ms that silencedetect needs, so the beeps come out as
    // two sounds.
    EXPECT_NEAR(sounds[1].start - sounds[0].end, 0.06, 0.01);
    EXPECT_NEAR(sounds[1].length(), 0.16, 0.01);
    for (const auto& beep : sounds) {
        // Leaves out 15 ms at the front and 30 ms at the end of the beep. For one of 0.12 s, that
        // measures 75 ms, from 15 to 90 ms.
        const SoxStat stat = sox_stat(*recorder_, beep.start + 0.015, beep.length() - 0.045);
        ASSERT_TRUE(stat.ok);
        EXPECT_NEAR(stat.frequency, 330, 330 * 0.03);
        EXPECT_NEAR(stat.peak, 0.22, 0.01);
    }
}

// Sinks that do not run float32 stereo still get the tone, in every channel.
TEST_F(TonePlayback, EveryDeviceFormatGetsTheToneInEveryChannel) {
    struct Case {
        const char* sink;
        unsigned channels;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"mono16", 1, {"format=s16le", "channels=1"}},
        {"surround8", 8, {"channels=8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        record_tone(true, c.sink, c.channels, c.args);
        const auto peaks = channel_peaks(*recorder_);
        ASSERT_EQ(peaks.size(), c.channels);
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            EXPECT_NEAR(peaks[ch], 0.22, 0.015) << "channel " << ch;
        }
        EXPECT_EQ(detect_sounds(*recorder_).size(), 1u);
    }
}

TEST_F(TonePlayback, SoundsOffPlaysNothing) {
    ASSERT_TRUE(server_.add_default_sink("quiet", {"format=float32le", "rate=48000"}));
    // No feeder here: its stream would be a sink input itself, which is just what this test looks
    // for.
    MonitorRecorder recorder("quiet", 2, scratch_ / "quiet.raw");
    ASSERT_TRUE(recorder.wait_started(server_));
    // Subscribes only once the recorder is up, and the pause gives pactl time to connect before
    // the calls below.
    const pid_t watcher = start_program({"pactl", "subscribe"}, scratch_ / "events.txt");
    std::this_thread::sleep_for(300ms);
    const int threads = thread_count();

    sounds_enabled = false;
    play_sound(true);
    play_sound(false);
    EXPECT_EQ(tones_in_flight(), 0u);
    // At most, not equal, because an unrelated thread may end in the meantime. The second check, a
    // second later, catches one that starts late.
    EXPECT_LE(thread_count(), threads);
    std::this_thread::sleep_for(1s);
    EXPECT_LE(thread_count(), threads);
    stop_program(watcher, SIGTERM);
    recorder.stop();

    // The watcher has been stopped by now, so its log no longer grows while it is read.
    const std::string events = read_bytes(scratch_ / "events.txt");
    EXPECT_EQ(events.find("sink-input"), std::string::npos) << events;
    // The peaks are 0 if the idle sink delivered nothing to record; otherwise the limit is 80 dB
    // below full scale.
    for (float peak : channel_peaks(recorder)) EXPECT_LT(peak, 1e-4f);
}

}  // namespace
}  // namespace kestrava::test
