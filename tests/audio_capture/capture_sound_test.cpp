// The capture with sound end to end: the real capture start with FFmpeg and
// libx264 on the test display, a private PulseAudio per test with null devices and
// tone generators, and the segments' tracks measured by frequency.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture/tone_meter.h"
#include "audio_platform/private_pulse.h"
#include "capture/capture_engine_support.h"
#include "engine/audio_sources.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "engine/health_check.h"
#include "engine/hotkeys.h"
#include "engine/replay_save.h"
#include "engine/window_list.h"
#include "platform/keys.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kPresent = -30;
// A tone that is not in a track. Not -60: a track that carries another tone shows
// every frequency near -55 dB on a loaded machine (the clicks of late or trimmed
// blocks spread over the spectrum), while a tone that is there is near -10 dB.
constexpr double kAbsent = -45;
constexpr const char* kNoOutputToast =
    "Звук системы не пишется\nНет устройства вывода звука: пишу видео, звук вернётся с "
    "устройством";
constexpr const char* kNoMicToast = "Микрофон не найден\nЗапись идёт без голоса";

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit, std::chrono::milliseconds step = 10ms) {
    const auto until = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::string seg_name(unsigned n) {
    std::string digits = std::to_string(n);
    return "seg" + std::string(4 - digits.size(), '0') + digits + ".ts";
}

// The bytes of every file in the ring.
std::uintmax_t ring_bytes(const fs::path& ring) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(ring, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) total += it->file_size();
    }
    return total;
}

class CaptureSound : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
        out_dir_ = scratch_.path() / "media";
    }
    void TearDown() override {
        if (engine_) close_capture(*engine_);
        // Grandchildren are not ours to wait for: killed outright.
        for (pid_t pid : grandchildren_) kill(pid, SIGKILL);
        for (pid_t pid : players_) test::stop_program(pid, SIGTERM);
        server_.reset();
    }

    test::PulseServer& start_server() {
        server_ = std::make_unique<test::PrivatePulse>(scratch_.path());
        EXPECT_TRUE((*server_)->ready());
        return **server_;
    }
    test::PulseServer& server() { return **server_; }

    // The default sink "game" with a 440 Hz generator; its module index.
    std::string add_game(const std::vector<std::string>& extra = {"rate=48000", "channels=2"},
                         bool tone = true) {
        std::vector<std::string> args{"load-module", "module-null-sink", "sink_name=game"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string module = server().pactl(args);
        server().pactl({"set-default-sink", "game"});
        if (tone) server().pactl({"load-module", "module-sine", "sink=game", "frequency=440"});
        while (!module.empty() && (module.back() == '\n')) module.pop_back();
        return module;
    }

    // The default source "mic": a real (non-monitor) source carrying 1000 Hz. It is
    // remapped from a null sink's monitor, because module-sine-source renders 2 s
    // blocks whatever latency its client asks for. Returns the source's module.
    std::string add_mic(const std::string& rate = "48000") {
        server().pactl(
            {"load-module", "module-null-sink", "sink_name=voice", "rate=48000", "channels=1"});
        server().pactl({"load-module", "module-sine", "sink=voice", "frequency=1000"});
        std::string module =
            server().pactl({"load-module", "module-remap-source", "source_name=mic",
                            "master=voice.monitor", "channels=1", "rate=" + rate});
        server().pactl({"set-default-source", "mic"});
        while (!module.empty() && (module.back() == '\n')) module.pop_back();
        return module;
    }

    Settings settings(bool system_audio, MicMode mic) const {
        Settings s = test::video_only_settings(out_dir_);
        s.system_audio = system_audio;
        s.mic_mode = mic;
        s.height = 360;
        return s;
    }

    Engine& engine(const Settings& s) {
        if (!engine_) {
            engine_ = test::make_engine(scratch_.path() / "config.json", test::real_ffmpeg(), s);
        } else {
            engine_->settings.set(s);
        }
        return *engine_;
    }

    // Starts (or restarts) the capture; the live ring.
    fs::path start(const Settings& s, bool automatic = false) {
        Engine& e = engine(s);
        restart_capture(e, automatic);
        auto capture = e.capture.lock();
        EXPECT_TRUE(capture->has_value()) << e.status.get();
        return *capture ? (*capture)->ring : fs::path();
    }

    CaptureSession live() { return *engine_->capture.get(); }

    // Waits until segment n is complete (the next one exists).
    fs::path complete_segment(const fs::path& ring, unsigned n, std::chrono::seconds limit = 25s) {
        EXPECT_TRUE(eventually([&] { return fs::exists(ring / seg_name(n + 1)); }, limit, 100ms))
            << ring / seg_name(n + 1);
        return ring / seg_name(n);
    }

    pid_t play(const fs::path& file, const std::vector<std::string>& format) {
        std::vector<std::string> args{"pacat", "--playback", "--raw", "--format=float32le",
                                      "--rate=48000"};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back(file.string());
        const pid_t pid = test::start_program(args, {});
        players_.push_back(pid);
        return pid;
    }

    // A level meter reading `source` at a low latency, as a desktop mixer's does: the
    // server then renders what feeds that source in small blocks.
    pid_t start_meter(const std::string& source, unsigned rate, unsigned channels) {
        const pid_t pid = test::start_program(
            {"parec", "-d", source, "--latency-msec=10", "--raw", "--format=float32le",
             "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels)},
            {});
        if (pid > 0) players_.push_back(pid);
        return pid;
    }

    static fs::path fixture(const char* name) {
        return fs::path(std::getenv("KESTRAVA_TEST_BIN")) / "fixtures" / name;
    }

    // Program A: a window program (a copy of the test window under a name of its
    // own) whose child process plays
    // `frequency` and reopens its stream on SIGUSR1. The child is started before the
    // shell becomes the window program, so it is A's child. Waits until A's window
    // is listed and the child's stream is up.
    struct ProgramA {
        pid_t window = 0;
        pid_t child = 0;
    };
    std::optional<ProgramA> start_program_a(double frequency, const std::string& buffer_ms = "") {
        const fs::path exe = scratch_.path() / program_a_name();
        fs::copy_file(fixture("test_window"), exe, fs::copy_options::overwrite_existing);
        const fs::path child_pid_file = scratch_.path() / "child.pid";
        ProgramA a;
        a.window = test::start_program(
            {"sh", "-c",
             "'" + fixture("tone_player").string() + "' " + std::to_string(frequency) + " " +
                 buffer_ms + " & echo $! > '" + child_pid_file.string() + "'; exec '" +
                 exe.string() + "' --title 'Tone A'"},
            {});
        if (a.window <= 0) return std::nullopt;
        players_.push_back(a.window);
        const bool child_known = eventually(
            [&] {
                std::ifstream in(child_pid_file);
                return static_cast<bool>(in >> a.child) && a.child > 0;
            },
            5s, 50ms);
        if (!child_known) return std::nullopt;
        grandchildren_.push_back(a.child);
        const bool listed = eventually(
            [&] {
                for (const WindowInfo& w : list_windows(true))
                    if (w.exe == program_a_name() && w.pid == static_cast<std::uint32_t>(a.window))
                        return true;
                return false;
            },
            5s, 50ms);
        const bool playing =
            eventually([&] { return sink_input_of(a.child).has_value(); }, 5s, 50ms);
        if (!listed || !playing) return std::nullopt;
        return a;
    }

    // The index of the sink input that the process plays.
    std::optional<std::string> sink_input_of(pid_t pid) {
        const std::string inputs = server().pactl({"list", "sink-inputs"});
        const std::string pid_line = "application.process.id = \"" + std::to_string(pid) + "\"";
        const auto at = inputs.find(pid_line);
        if (at == std::string::npos) return std::nullopt;
        const std::string head = "Sink Input #";
        const auto start = inputs.rfind(head, at);
        if (start == std::string::npos) return std::nullopt;
        const auto digits = start + head.size();
        return inputs.substr(digits, inputs.find('\n', digits) - digits);
    }

    // One application's sound: A's, without the microphone.
    Settings app_settings() const {
        Settings s = settings(true, MicMode::Off);
        s.window_exe = program_a_name();
        s.audio_follows_video = true;
        return s;
    }

    // A's file name, unique to the test's folder: another run's A on the same display
    // is never taken for this one.
    std::string program_a_name() const { return "tone_a_" + scratch_.path().filename().string(); }

    test::ScratchDir scratch_;
    fs::path out_dir_;
    std::unique_ptr<test::PrivatePulse> server_;
    std::shared_ptr<Engine> engine_;
    std::vector<pid_t> players_;
    std::vector<pid_t> grandchildren_;
};

TEST_F(CaptureSound, ThreeTracksWithSystemSoundAndMicrophoneOneOtherwise) {
    start_server();
    add_game();
    add_mic();

    const fs::path ring = start(settings(true, MicMode::Always));
    EXPECT_EQ(live().out_device_name, "pulse:game");
    EXPECT_EQ(live().mic_device_id, "pulse:mic");
    const fs::path seg = complete_segment(ring, 1);
    ASSERT_EQ(test::track_channels(seg), (std::vector<unsigned>{2, 2, 1}));
    const auto mix = test::decode_track(seg, 0);
    const auto game = test::decode_track(seg, 1);
    const auto voice = test::decode_track(seg, 2);
    EXPECT_GT(test::tone_level(mix, 440), kPresent);
    EXPECT_GT(test::tone_level(mix, 1000), kPresent);
    EXPECT_GT(test::tone_level(game, 440), kPresent);
    EXPECT_LT(test::tone_level(game, 1000), kAbsent);
    EXPECT_GT(test::tone_level(voice, 1000), kPresent);
    EXPECT_LT(test::tone_level(voice, 440), kAbsent);

    // Ending the capture ends our recording streams within a second (the remapped
    // microphone's own stream stays: it belongs to the server).
    close_capture(*engine_);
    EXPECT_TRUE(eventually(
        [&] {
            return server().pactl({"list", "source-outputs"}).find("Kestrava") == std::string::npos;
        },
        1s, 20ms))
        << server().pactl({"list", "source-outputs"});

    struct Case {
        const char* what;
        bool system_audio;
        MicMode mic;
        unsigned channels;
        double present;
        double absent;
    };
    const Case cases[] = {
        {"system sound only", true, MicMode::Off, 2, 440, 1000},
        {"microphone only", false, MicMode::Always, 2, 1000, 440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path one = start(settings(c.system_audio, c.mic));
        const fs::path s = complete_segment(one, 1);
        ASSERT_EQ(test::track_channels(s), std::vector<unsigned>{c.channels});
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            const auto samples =
                test::decode_track(s.string(), 0, "pan=mono|c0=c" + std::to_string(ch));
            EXPECT_GT(test::tone_level(samples, c.present), kPresent) << "channel " << ch;
            EXPECT_LT(test::tone_level(samples, c.absent), kAbsent) << "channel " << ch;
        }
        close_capture(*engine_);
    }
}

// Threads of this process now.
std::size_t thread_count() {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// Closing the capture ends the sound threads (forwarding, silence or application
// sound, and the pump) and our recording streams within a second. The first
// capture of each kind brings up what lives on (the sound server connection, the
// spawner), so the second is measured against it.
TEST_F(CaptureSound, CloseEndsTheSoundThreadsAndStreams) {
    struct Case {
        const char* what;
        // Sets up the sound server (and program A) and gives the settings.
        std::function<Settings()> prepare;
    };
    const Case cases[] = {
        {"system sound and microphone: forwarding",
         [&] {
             add_game();
             add_mic();
             return settings(true, MicMode::Always);
         }},
        {"no output device and a microphone: silence",
         [&] {
             server().pactl({"load-module", "module-null-source", "source_name=mic"});
             server().pactl({"set-default-source", "mic"});
             return settings(true, MicMode::Always);
         }},
        {"one application's sound",
         [&] {
             add_game();
             EXPECT_TRUE(start_program_a(523).has_value());
             return app_settings();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::NotifyCapture notes;  // the no-output warning stays in the test
        server_.reset();
        start_server();
        const Settings s = c.prepare();
        start(s);
        std::this_thread::sleep_for(1s);
        close_capture(*engine_);
        std::this_thread::sleep_for(1500ms);
        const std::size_t idle = thread_count();

        start(s);
        EXPECT_TRUE(eventually([&] { return thread_count() > idle; }, 2s));
        EXPECT_NE(server().pactl({"list", "source-outputs"}).find("Kestrava"), std::string::npos);
        close_capture(*engine_);
        EXPECT_TRUE(eventually([&] { return thread_count() <= idle; }, 1s))
            << thread_count() << " threads, " << idle << " before the capture";
        EXPECT_TRUE(eventually(
            [&] {
                return server().pactl({"list", "source-outputs"}).find("Kestrava") ==
                       std::string::npos;
            },
            1s, 20ms))
            << server().pactl({"list", "source-outputs"});
    }
}

TEST_F(CaptureSound, MicrophoneAtItsOwnRateIsResampled) {
    start_server();
    add_game();
    add_mic("16000");
    const fs::path ring = start(settings(true, MicMode::Always));
    const fs::path seg = complete_segment(ring, 1);
    ASSERT_EQ(test::track_channels(seg), (std::vector<unsigned>{2, 2, 1}));
    const auto voice = test::decode_track(seg, 2);
    EXPECT_GT(test::tone_level(voice, 1000), kPresent);
    EXPECT_LT(test::tone_level(voice, 440), kAbsent);
}

TEST_F(CaptureSound, SixChannelsKeepTheirPositions) {
    start_server();
    add_game({"rate=48000", "channels=6",
              "channel_map=front-left,front-right,rear-left,rear-right,front-center,lfe"},
             false);
    add_mic();
    const fs::path tone = scratch_.path() / "six.raw";
    test::write_tone_file(tone, 40, {0, 0, 440, 0, 660, 0});
    play(tone, {"--channels=6",
                "--channel-map=front-left,front-right,front-center,lfe,rear-left,rear-right"});
    ASSERT_TRUE(eventually(
        [&] {
            return !server().pactl({"list", "short", "sink-inputs"}).empty();
        },
        5s, 50ms));

    const fs::path ring = start(settings(true, MicMode::Always));
    const std::vector<std::string> args = test::process_args(live().child->pid());
    const auto ac = std::find(args.begin(), args.end(), "-ac");
    ASSERT_NE(ac, args.end());
    ASSERT_NE(ac + 1, args.end());
    EXPECT_EQ(*(ac + 1), "13");

    const fs::path seg = complete_segment(ring, 1);
    const auto layouts = test::track_layouts(seg);
    ASSERT_EQ(layouts.size(), 3u);
    EXPECT_EQ(layouts[1], "5.1");
    const auto center = test::decode_track(seg.string(), 1, "pan=mono|c0=c2");
    const auto back_left = test::decode_track(seg.string(), 1, "pan=mono|c0=c4");
    // The other tone reaches a channel only as the coder's crosstalk (near -58 dB in
    // a 5.1 track); a channel in the wrong place would carry it at full level.
    constexpr double kCrosstalk = kAbsent;
    EXPECT_GT(test::tone_level(center, 440), kPresent);
    EXPECT_LT(test::tone_level(center, 660), kCrosstalk);
    EXPECT_GT(test::tone_level(back_left, 660), kPresent);
    EXPECT_LT(test::tone_level(back_left, 440), kCrosstalk);
}

TEST_F(CaptureSound, OneApplicationsSoundFollowsItsChildren) {
    start_server();
    add_game();
    server().pactl({"load-module", "module-null-sink", "sink_name=other"});
    const std::optional<ProgramA> a = start_program_a(523);
    ASSERT_TRUE(a.has_value());
    // Program B: its own process, 784 Hz.
    const fs::path b_tone = scratch_.path() / "b.raw";
    test::write_tone_file(b_tone, 60, {784, 784});
    const pid_t b = play(b_tone, {"--channels=2"});
    ASSERT_TRUE(eventually([&] { return sink_input_of(b).has_value(); }, 5s, 50ms));

    const fs::path ring = start(app_settings());
    EXPECT_EQ(live().audio_kind, 1u);
    EXPECT_EQ(live().audio_pid, static_cast<std::uint32_t>(a->window));
    EXPECT_EQ(live().out_device_name, std::nullopt);
    const fs::path seg = complete_segment(ring, 1);
    ASSERT_EQ(test::track_channels(seg), std::vector<unsigned>{2});
    const auto track = test::decode_track(seg, 0);
    // The server's monitor of one sink input carries a trace of the sink's other
    // inputs (near -60 dB with its own parec too, up to about -40 dB on a very busy
    // machine); another program's sound in the track would be near -6 dB.
    constexpr double kForeign = -30;
    EXPECT_GT(test::tone_level(track, 523), kPresent);
    EXPECT_LT(test::tone_level(track, 784), kForeign);
    EXPECT_LT(test::tone_level(track, 440), kForeign);

    // A's child closes its stream and opens a new one: a new sink input of the same
    // process tree, which the application thread attaches when the server tells.
    const std::optional<std::string> first_input = sink_input_of(a->child);
    ASSERT_TRUE(first_input.has_value());
    ASSERT_EQ(kill(a->child, SIGUSR1), 0);
    std::string reopened;
    ASSERT_TRUE(eventually(
        [&] {
            reopened = sink_input_of(a->child).value_or("");
            return !reopened.empty() && reopened != *first_input;
        },
        5s, 50ms))
        << server().pactl({"list", "short", "sink-inputs"});
    // Then the new input moves to another sink: the server ends the monitor stream
    // tied to it, and the application thread attaches a new one there.
    bool moved_ok = false;
    server().pactl({"move-sink-input", reopened, "other"}, &moved_ok);
    ASSERT_TRUE(moved_ok) << "input " << reopened;
    unsigned next = 2;
    while (fs::exists(ring / seg_name(next + 1))) ++next;
    const fs::path after = complete_segment(ring, next + 1);
    const auto moved = test::decode_track(after, 0);
    EXPECT_GT(test::tone_level(moved, 523), kPresent);
    EXPECT_LT(test::tone_level(moved, 784), kForeign);
    EXPECT_LT(test::tone_level(moved, 440), kForeign);
    EXPECT_FALSE(audio_fault.load()) << "a reopened or moved input is no fault";
}

// Push-to-talk through the hotkey loop's steps reading the real keys: the button
// held for 2 s mid-capture gives the voice track one 2 s span of the microphone.
TEST_F(CaptureSound, PushToTalkGatesTheVoiceTrack) {
    start_server();
    add_game();
    add_mic();
    struct Case {
        std::uint32_t vk;
        const char* press;
        const char* release;
        const char* button;
    };
    // The default extra mouse button, and a keyboard key.
    for (const Case& c :
         {Case{5, "mousedown", "mouseup", "8"}, Case{0x77, "keydown", "keyup", "F8"}}) {
        SCOPED_TRACE(c.button);
        Settings s = settings(true, MicMode::PushToTalk);
        s.ptt_key = c.vk;
        Engine& e = engine(s);
        std::atomic<bool> polling{true};
        std::thread poller([&] {
            KeyState keys;
            HotkeyPollState state;
            const KeyQuery query = [&](std::uint32_t vk) { return keys.is_down(vk); };
            while (polling) {
                std::this_thread::sleep_for(15ms);
                poll_hotkeys_once(e, query, state);
            }
        });
        const fs::path ring = start(s);
        EXPECT_TRUE(eventually([&] { return fs::exists(ring / seg_name(1)); }, 20s, 50ms));
        std::this_thread::sleep_for(1500ms);
        // One xdotool process holds the button: a slow start of a second one on a busy
        // machine would stretch the hold.
        test::run_program({"xdotool", c.press, c.button, "sleep", "2", c.release, c.button});
        unsigned last = 1;
        while (fs::exists(ring / seg_name(last + 1))) ++last;
        complete_segment(ring, last, 25s);
        polling = false;
        poller.join();

        std::string concat = "concat:";
        for (unsigned n = 0; n <= last; ++n) {
            if (n > 0) concat += "|";
            concat += (ring / seg_name(n)).string();
        }
        const auto voice = test::decode_track(concat, 2);
        const auto game = test::decode_track(concat, 1);
        ASSERT_FALSE(voice.empty());
        const auto spans = test::tone_spans(voice, 1000, kPresent);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_NEAR(spans[0].end - spans[0].start, 2.0, 0.15);
        EXPECT_TRUE(test::tone_spans(game, 1000, kPresent).empty());
        close_capture(e);
    }
}

TEST_F(CaptureSound, OutputDeviceGoneKeepsThePictureAndTheNextRestartPicksSoundUp) {
    start_server();
    // The only sink: once it goes the server has no output device at all.
    const std::string sink_module = add_game();
    test::NotifyCapture notes;

    const fs::path ring = start(settings(true, MicMode::Off));
    const pid_t ffmpeg = live().child->pid();
    ASSERT_TRUE(eventually([&] { return ring_bytes(ring) > 0; }, 15s, 50ms));
    server().pactl({"unload-module", sink_module});
    EXPECT_TRUE(eventually([] { return audio_fault.load(); }, 1s));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(test::process_running(ffmpeg));
    // Silence and a still screen code to a few bytes a second, which FFmpeg's
    // output buffer holds back: the ring's growth shows as segments rolling over.
    unsigned last = 0;
    while (fs::exists(ring / seg_name(last + 1))) ++last;
    complete_segment(ring, last + 1, 15s);
    EXPECT_GT(fs::file_size(ring / seg_name(last + 1)), 0u);

    // The health check's restart: no output device now; the user is told once.
    start(settings(true, MicMode::Off), true);
    EXPECT_EQ(live().out_device_name, "");
    EXPECT_FALSE(audio_fault.load());
    EXPECT_EQ(notes.tones(), std::vector<bool>{false});
    std::vector<std::string> texts;
    for (const ToastRequest& t : notes.toasts()) texts.push_back(t.text);
    EXPECT_EQ(texts, std::vector<std::string>{kNoOutputToast});

    // The device is back: the next restart records it.
    add_game();
    EXPECT_EQ(default_output_key(), "pulse:game");
    const fs::path back = start(settings(true, MicMode::Off), true);
    EXPECT_EQ(live().out_device_name, "pulse:game");
    const fs::path seg = complete_segment(back, 1);
    EXPECT_GT(test::tone_level(test::decode_track(seg, 0), 440), kPresent);
    EXPECT_EQ(notes.toasts().size(), 1u);
}

TEST_F(CaptureSound, MicrophoneOrServerGoneRaisesTheFault) {
    start_server();
    add_game();
    const std::string mic_module = add_mic();
    start(settings(true, MicMode::Always));
    ASSERT_TRUE(live().mic_device_id.has_value());
    server().pactl({"unload-module", mic_module});
    EXPECT_TRUE(eventually([] { return audio_fault.load(); }, 1s)) << "microphone unloaded";

    add_mic();
    start(settings(true, MicMode::Always), true);
    ASSERT_TRUE(live().mic_device_id.has_value());
    ASSERT_FALSE(audio_fault.load());
    const std::string socket = (server().folder() / "native").string();
    const auto daemons = test::processes_naming("socket=" + socket);
    ASSERT_EQ(daemons.size(), 1u);
    kill(daemons[0], SIGKILL);
    EXPECT_TRUE(eventually([] { return audio_fault.load(); }, 1s)) << "server killed";
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(test::process_running(live().child->pid()));
}

TEST_F(CaptureSound, WithoutAServerThePictureRecordsWithSilentTracks) {
    struct Case {
        const char* what;
        bool stopped_daemon;
        std::chrono::milliseconds limit;
    };
    for (const Case& c :
         {Case{"missing socket", false, 2500ms}, Case{"stopped daemon", true, 3s}}) {
        SCOPED_TRACE(c.what);
        test::NotifyCapture notes;
        std::unique_ptr<test::ScratchDir> folder = std::make_unique<test::ScratchDir>();
        const test::SocketDir sockets;
        std::optional<test::PrivatePulse> daemon;
        pid_t stopped = 0;
        const char* old = std::getenv("PULSE_SERVER");
        const std::string saved = old ? old : "";
        if (c.stopped_daemon) {
            daemon.emplace(folder->path());
            ASSERT_TRUE((*daemon)->ready());
            const auto pids =
                test::processes_naming("socket=" + ((*daemon)->folder() / "native").string());
            ASSERT_EQ(pids.size(), 1u);
            stopped = pids[0];
            kill(stopped, SIGSTOP);
        } else {
            setenv("PULSE_SERVER", ("unix:" + (sockets / "none").string()).c_str(), 1);
        }
        const auto began = Clock::now();
        const fs::path ring = start(settings(true, MicMode::Always));
        EXPECT_LT(Clock::now() - began, c.limit);
        EXPECT_EQ(live().out_device_name, "");
        EXPECT_TRUE(live().mic_missing);
        const fs::path seg = complete_segment(ring, 1);
        EXPECT_EQ(test::track_channels(seg), (std::vector<unsigned>{2, 2, 1}));
        for (unsigned k = 0; k < 3; ++k) {
            std::string out;
            test::run_program(
                {"ffmpeg", "-nostdin", "-hide_banner", "-i", seg.string(), "-map",
                 "0:a:" + std::to_string(k), "-af", "volumedetect", "-f", "null", "-"},
                &out);
            const auto at = out.find("max_volume: ");
            ASSERT_NE(at, std::string::npos) << out;
            const double max = std::strtod(out.c_str() + at + 12, nullptr);
            EXPECT_LE(max, -90) << "track " << k;
        }
        // One failure tone with each of the two warnings.
        EXPECT_EQ(notes.tones(), (std::vector<bool>{false, false}));
        std::vector<std::string> texts;
        for (const ToastRequest& t : notes.toasts()) texts.push_back(t.text);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), kNoOutputToast), 1);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), kNoMicToast), 1);
        close_capture(*engine_);
        if (stopped) kill(stopped, SIGCONT);
        daemon.reset();
        if (!c.stopped_daemon) {
            if (old) {
                setenv("PULSE_SERVER", saved.c_str(), 1);
            } else {
                unsetenv("PULSE_SERVER");
            }
        }
    }
}

}  // namespace
}  // namespace kestrava

namespace kestrava {
namespace {

// The first time (s) of a stream ("v:0", "a:0") on the segment's own time line.
std::optional<double> stream_start(const fs::path& media, const std::string& stream) {
    std::string out;
    test::run_program({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                       "stream=start_time", "-of", "csv=p=0", media.string()},
                      &out);
    try {
        return std::stod(out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// How long after the first frame of the segment the tone is first heard in track 0.
std::optional<double> tone_after_first_frame(const fs::path& segment, double frequency) {
    const auto video = stream_start(segment, "v:0");
    const auto audio = stream_start(segment, "a:0");
    if (!video || !audio) return std::nullopt;
    const std::vector<double> levels =
        test::window_levels(test::decode_track(segment.string(), 0), frequency);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] >= kPresent) return *audio + 0.05 * static_cast<double>(i) - *video;
    }
    return std::nullopt;
}

// How far (s) the sink has rendered ahead of real time, as the server tells: what
// is played into it now is heard that much later. An idle null sink renders up to
// 2 s ahead, and a stream that starts on it is heard only once that has passed.
std::optional<double> sink_lead(const test::PulseServer& server, const std::string& sink) {
    const std::string sinks = server.pactl({"list", "sinks"});
    const auto named = sinks.find("Name: " + sink + "\n");
    if (named == std::string::npos) return std::nullopt;
    const std::string key = "Latency: ";
    const auto at = sinks.find(key, named);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(sinks.c_str() + at + key.size(), nullptr) / 1e6;
}

// The newest replay under the media folder.
std::optional<fs::path> saved_replay(const fs::path& out_dir) {
    std::optional<fs::path> newest;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(out_dir / "Replays", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() != ".mp4") continue;
        if (!newest || it->path().filename() > newest->filename()) newest = it->path();
    }
    return newest;
}

// The 10 ms windows of a steady sound that fall more than 6 dB below their median,
// as "time (dB below)". The file's first and last 50 ms are left out: the decoder
// starts without the frame before the first.
std::vector<std::string> sound_dips(const std::vector<float>& samples) {
    constexpr std::size_t kDipWindow = 480;  // 10 ms
    constexpr std::size_t kEdge = 5;         // windows
    const std::vector<double> levels = test::rms_levels(samples, kDipWindow);
    std::vector<std::string> dips;
    if (levels.size() <= 2 * kEdge) {
        dips.push_back("only " + std::to_string(levels.size()) + " windows");
        return dips;
    }
    std::vector<double> sorted(levels.begin() + kEdge, levels.end() - kEdge);
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (std::size_t i = kEdge; i + kEdge < levels.size(); ++i) {
        if (levels[i] < median - 6) {
            dips.push_back(fmt::format("{:.2f} s ({:.1f} dB)", 0.01 * static_cast<double>(i),
                                       median - levels[i]));
        }
    }
    return dips;
}

// A tone already playing when the capture starts is in the first segment from (at
// most a moment after) its first frame, however long FFmpeg takes to start, and a
// replay saved across the segments' joins carries it without a dip; the same after
// a restart of the capture and after FFmpeg was killed.
TEST_F(CaptureSound, SteadyToneFromTheFirstFrameAndAcrossTheJoinsOfEveryStart) {
    enum class Source { ServerSine, Player, Application };
    struct Case {
        const char* what;
        Source source;
        std::string buffer_ms;  // the player's buffer
        bool joins;             // a replay across the joins is measured
    };
    const Case cases[] = {
        // The server's own sine cannot run dry on a busy machine, so any dip is the
        // capture's. It asks for no latency: without a low-latency stream on it the
        // sink renders 2 s at a time, so the streams of the capture before a restart
        // must still hold it down.
        {"the server's sine", Source::ServerSine, "", true},
        {"a game's 20 ms buffer", Source::Player, "20", false},
        // One application's sound, from a player with a 2 s buffer.
        {"one application's sound", Source::Application, "2000", false},
    };
    const fs::path tone = scratch_.path() / "tone.raw";
    test::write_tone_file(tone, 40, {440, 440});
    const auto stop = [&](pid_t pid) {
        test::stop_program(pid, SIGTERM);
        std::erase(players_, pid);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.reset();
        start_server();
        add_game({"rate=48000", "channels=2"}, false);
        // A level meter reads the sink's monitor at a low latency while the tone and
        // the first capture start, as a mixer's would: so the sink plays the tone in
        // real time from the start, whatever the player's buffer.
        const pid_t meter = start_meter("game.monitor", 48000, 2);
        ASSERT_GT(meter, 0);
        ASSERT_TRUE(eventually(
            [&] {
                return !server().pactl({"list", "short", "source-outputs"}).empty();
            },
            10s, 20ms));
        pid_t player = 0;
        double frequency = 440;
        Settings s = settings(true, MicMode::Off);
        if (c.source == Source::ServerSine) {
            server().pactl({"load-module", "module-sine", "sink=game", "frequency=440"});
        } else if (c.source == Source::Player) {
            player = play(tone, {"--channels=2", "--latency-msec=" + c.buffer_ms});
        } else {
            const std::optional<ProgramA> a = start_program_a(523, c.buffer_ms);
            ASSERT_TRUE(a.has_value());
            player = a->window;
            frequency = 523;
            s = app_settings();
        }
        // Playing means heard: the sink has played out what it rendered ahead while
        // it had no stream.
        ASSERT_TRUE(eventually(
            [&] {
                const auto lead = sink_lead(server(), "game");
                return lead && *lead < 0.1;
            },
            10s, 50ms))
            << server().pactl({"list", "sinks"});
        test::NotifyCapture notes;  // the save's tone and the restart's notices stay here
        s.buffer_secs = 15;
        fs::path ring;
        for (const char* how : {"first start", "restart", "FFmpeg killed"}) {
            SCOPED_TRACE(how);
            if (ring.empty()) {
                ring = start(s);
                stop(meter);
            } else if (std::string_view(how) == "restart") {
                ring = start(s);
            } else {
                // The health check sees FFmpeg gone and starts the capture again.
                kill(live().child->pid(), SIGKILL);
                const fs::path before = ring;
                ASSERT_TRUE(eventually(
                    [&] {
                        health_check(*engine_);
                        auto capture = engine_->capture.lock();
                        if (*capture) ring = (*capture)->ring;
                        return ring != before;
                    },
                    10s, 100ms));
            }
            ASSERT_FALSE(ring.empty());
            const fs::path first = complete_segment(ring, 0);
            const auto after = tone_after_first_frame(first, frequency);
            ASSERT_TRUE(after) << "no tone in " << first;
            EXPECT_LE(*after, 0.3);
            if (!c.joins) continue;

            // 20 s of ring: the replay's 15 s hold three joins.
            complete_segment(ring, 3, 40s);
            request_replay_save(engine_, false);
            ASSERT_TRUE(
                eventually([&] { return engine_->saves_in_flight.load() == 0; }, 60s, 100ms));
            const std::optional<fs::path> replay = saved_replay(out_dir_);
            ASSERT_TRUE(replay) << status(*engine_);
            const std::vector<float> samples = test::decode_track(replay->string(), 0);
            EXPECT_GT(samples.size(), 12 * 48000u) << *replay;
            const std::vector<std::string> dips = sound_dips(samples);
            EXPECT_TRUE(dips.empty()) << *replay << ": " << ::testing::PrintToString(dips);
            fs::remove(*replay);
        }
        close_capture(*engine_);
        if (player > 0) stop(player);
    }
}

}  // namespace
}  // namespace kestrava

namespace kestrava {
namespace {

// The largest magnitude of the offsets, and all of them, for a failure's message.
double largest(const std::vector<double>& offsets) {
    double out = 0;
    for (const double ms : offsets) out = std::max(out, std::fabs(ms));
    return out;
}

std::string listed(const std::vector<double>& offsets) {
    std::string out;
    for (const double ms : offsets) out += fmt::format(" {:+.1f}", ms);
    return out;
}

// av_flash's events in the media's audio track `track`, read by
// tests/support/media_events.py: the offsets (sound minus picture, ms), and its lines
// on flashes it could not time; nullopt when it failed.
struct AvEvents {
    std::vector<double> offsets;
    std::string untimed;
};

std::optional<AvEvents> av_events(const std::string& media, const fs::path& folder,
                                  unsigned track) {
    fs::create_directories(folder);
    std::string out;
    test::run_program({"python3", fs::path(KESTRAVA_SOURCE_DIR) / "tests/support/media_events.py",
                       media, folder.string(), std::to_string(track)},
                      &out);
    const auto at = out.find("offsets_ms:");
    if (at == std::string::npos || out.find("none", at) != std::string::npos) return std::nullopt;
    AvEvents events;
    events.untimed = out.substr(0, at);
    std::istringstream in(out.substr(at + 11));
    for (double v; in >> v;) events.offsets.push_back(v);
    return events;
}

std::string joined_segments(const fs::path& ring, unsigned count) {
    std::string media = "concat:";
    for (unsigned n = 0; n < count; ++n) media += (n ? "|" : "") + (ring / seg_name(n)).string();
    return media;
}

// A flashing, beeping window (each flash shown when its beep is heard): in the ring,
// after a restart, and in a replay saved from it, the beep is where the flash is, in
// the one-track and three-track layouts and in the microphone's own track (the
// microphone at 44.1 kHz, resampled, recording the same sink).
TEST_F(CaptureSound, FlashAndBeepStayTogetherInTheRingAndTheReplay) {
    constexpr double kBound = 100;  // ms; a loaded machine's figure, far above the bench's
    struct Case {
        const char* name;
        MicMode mic;
        std::vector<unsigned> tracks;  // measured
    };
    const std::vector<Case> cases = {{"one track", MicMode::Off, {0}},
                                     {"three tracks", MicMode::Always, {0, 2}}};
    start_server();
    add_game({"rate=48000", "channels=2"}, false);
    // The microphone hears the sink. A level meter reads it at a low latency all along,
    // as a desktop's would: a remapped source nobody reads starts with a second or
    // more of nothing, which a real microphone does not.
    server().pactl({"load-module", "module-remap-source", "source_name=mic", "master=game.monitor",
                    "channels=1", "rate=44100"});
    ASSERT_GT(start_meter("mic", 44100, 1), 0);
    const fs::path flash_out = scratch_.path() / "flash.out";
    const pid_t flash = test::start_program({fixture("av_flash").string()}, flash_out);
    ASSERT_GT(flash, 0);
    players_.push_back(flash);
    ASSERT_TRUE(eventually(
        [&] {
            const std::string all = test::read_bytes(flash_out);
            return all.find("flash 1 ") != std::string::npos ||
                   all.find("late 1") != std::string::npos;
        },
        10s, 50ms));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mic != MicMode::Off) server().pactl({"set-default-source", "mic"});
        const Settings s = settings(true, c.mic);
        const fs::path folder = scratch_.path() / (c.mic == MicMode::Off ? "one" : "three");
        for (int start_number = 0; start_number < 2; ++start_number) {
            const fs::path ring = start(s);
            ASSERT_FALSE(ring.empty());
            complete_segment(ring, 2, 40s);
            for (const unsigned track : c.tracks) {
                const auto events =
                    av_events(joined_segments(ring, 3),
                              folder / fmt::format("ring{}-{}", start_number, track), track);
                ASSERT_TRUE(events && events->offsets.size() >= 4)
                    << "start " << start_number << ", track " << track << ":"
                    << (events ? listed(events->offsets) + "\n" + events->untimed : " unread");
                EXPECT_LE(largest(events->offsets), kBound)
                    << "start " << start_number << ", track " << track << ":"
                    << listed(events->offsets) << "\n"
                    << events->untimed << "av_flash:\n"
                    << test::read_bytes(flash_out);
            }
        }
        // A replay of the second ring, saved as the hotkey saves one.
        const std::string before = status(*engine_);
        request_replay_save(engine_, false);
        std::string saved;
        ASSERT_TRUE(eventually(
            [&] {
                saved = status(*engine_);
                return saved != before && saved.starts_with("Сохранено: ");
            },
            60s, 100ms))
            << saved;
        const std::string replay = saved.substr(std::string_view("Сохранено: ").size());
        for (const unsigned track : c.tracks) {
            const auto events = av_events(replay, folder / fmt::format("replay-{}", track), track);
            ASSERT_TRUE(events && events->offsets.size() >= 4)
                << replay << ", track " << track << ":"
                << (events ? listed(events->offsets) + "\n" + events->untimed : " unread");
            EXPECT_LE(largest(events->offsets), kBound)
                << replay << ", track " << track << ":" << listed(events->offsets) << "\n"
                << events->untimed << "av_flash:\n"
                << test::read_bytes(flash_out);
        }
    }
}

}  // namespace
}  // namespace kestrava
