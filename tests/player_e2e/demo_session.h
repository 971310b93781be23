// Helpers of the player scenarios: the scenario media (made once into the build
// folder), a private desktop and sound server with a 48 kHz stereo null sink,
// player_demo run as a child with its log read back, the FFmpeg children of a
// process, and measurements of what reached the screen and the sink.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/x_test_support.h"
#include "notify_pulse/pulse_server.h"
#include "support/scratch.h"

namespace kestrava::test {

// The folder of the scenario media; made by make_fixtures.sh on first use.
std::filesystem::path player_media();
inline std::filesystem::path media(const std::string& name) { return player_media() / name; }

inline const std::string kSink = "player_sink";

// A private Xvfb with openbox and a private PulseAudio whose default sink is a
// 48 kHz stereo null sink.
struct DemoDesktop {
    ScratchDir scratch;
    PrivateDesktop desktop;
    PulseServer pulse{scratch / "pulse"};
    bool sink_ready = pulse.ready() && pulse.add_default_sink(kSink, {"rate=48000", "channels=2"});

    bool ready() const { return desktop.ready() && sink_ready; }
};

// A scenario on its own desktop and sound server, with the media made.
class PlayerScenario : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(env.ready());
        ASSERT_TRUE(std::filesystem::exists(media("bars.mp4")));
    }
    DemoDesktop env;
};

// One presented frame of the demo's log.
struct FrameLine {
    double t = 0;  // monotonic seconds right after the swap
    double pts = 0;
    std::int64_t strip = -1;
    std::int64_t colour = -1;
};
struct StateLine {
    double t = 0;
    double time = 0;  // the player's current_time
    bool playing = false;
    bool has_run = false;
    bool waveform_done = false;
    std::size_t entries = 0;
};
struct ActionLine {
    double t = 0;
    std::string name;
    double milliseconds = 0;
};
struct DemoLog {
    std::uint64_t width = 0;  // the decoded picture size
    std::uint64_t height = 0;
    double duration = 0;
    std::vector<FrameLine> frames;
    std::vector<StateLine> states;
    std::vector<ActionLine> actions;
    std::vector<double> runs;                          // when each new decoding run was first seen
    std::optional<std::pair<int, int>> window_centre;  // on the screen
    bool quit = false;
};
DemoLog parse_demo_log(const std::string& text);

// player_demo as a child of the test, logging into the scratch folder.
class DemoProcess {
   public:
    DemoProcess(const std::filesystem::path& folder, const std::vector<std::string>& args);
    ~DemoProcess();  // kills it if it still runs
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    pid_t pid() const { return pid_; }
    DemoLog log() const;
    // Waits up to `limit` for the demo to end by itself; true when it exited with 0.
    bool wait_exit(std::chrono::seconds limit);
    // Waits until the log holds a presented frame.
    bool wait_first_frame(std::chrono::seconds limit = std::chrono::seconds(30));
    std::string output() const;  // what it wrote on stdout and stderr

   private:
    std::filesystem::path log_;
    std::filesystem::path output_;
    pid_t pid_ = -1;
};

// Runs the demo to its end (it must be given --quit-after) and gives its log.
DemoLog run_demo(const std::filesystem::path& folder, const std::vector<std::string>& args);

// The running processes named `name` whose parent is `parent`, with their command
// lines.
struct ChildProcess {
    pid_t pid = -1;
    std::string cmdline;  // arguments joined by blanks
};
std::vector<ChildProcess> children_named(pid_t parent, const std::string& name);
// The command lines of the FFmpeg processes whose parent is `pid`.
std::vector<std::string> ffmpeg_children(pid_t pid);

// The RGB colour of one pixel of the screen.
std::optional<std::uint32_t> screen_pixel(const std::filesystem::path& folder, int x, int y);

// Raw float32 stereo 48 kHz recording of the sink's monitor, mixed to mono.
std::vector<float> read_mono(const std::filesystem::path& raw);
// The level (dBFS of a sine) of `frequency` over the windows where anything sounds;
// -200 when nothing sounds.
double level_while_sounding(const std::vector<float>& mono, double frequency);

// Flash and beep onsets in one time line: a 64x64 square of the screen at 120 fps
// and the sink's monitor, recorded by one FFmpeg.
class SyncRecorder {
   public:
    SyncRecorder(const std::filesystem::path& folder, int centre_x, int centre_y, double seconds);
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    bool wait();  // until the recording ends; true when it succeeded
    std::vector<double> flashes() const;
    std::vector<double> beeps() const;

   private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// For each beep that has a flash with |beep - flash - expected| < 0.5 s, the
// smallest such beep - flash - expected: how far the sound is off where it should be.
std::vector<double> sync_offsets(const std::vector<double>& flashes,
                                 const std::vector<double>& beeps, double expected);
double median(std::vector<double> values);

}  // namespace kestrava::test
