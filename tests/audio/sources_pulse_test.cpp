// Sound sources against a private PulseAudio: the device lookups, the system sound
// and microphone through the pump into a pipe, and the silent path without a server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <thread>

#include "audio_platform/private_pulse.h"
#include "engine/audio_pump.h"
#include "engine/audio_sources.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Level of `frequency` in one channel of interleaved samples, in dBFS of a sine:
// the mean power over Hann-windowed 50 ms windows, so a phase jump between windows
// costs nothing and a strong tone does not leak into a distant frequency.
double tone_level(const std::vector<float>& samples, unsigned stride, unsigned channel, double rate,
                  double frequency) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double coeff = 2 * std::cos(w);
    const std::size_t window = static_cast<std::size_t>(rate * 0.05);
    double total = 0;
    std::size_t windows = 0;
    for (std::size_t first = 0; (first + window) * stride <= samples.size(); first += window) {
        double s1 = 0, s2 = 0;
        for (std::size_t k = 0; k < window; ++k) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) /
                                                     static_cast<double>(window - 1));
            const double s0 = hann * samples[(first + k) * stride + channel] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0);
        const double amplitude =
            4 * std::sqrt(power) / static_cast<double>(window);  // Hann: gain 1/2
        total += amplitude * amplitude;
        ++windows;
    }
    if (windows == 0) return -200;
    return 20 * std::log10(std::max(std::sqrt(total / static_cast<double>(windows)), 1e-10));
}

class SourcesPulse : public ::testing::Test {
   protected:
    test::ScratchDir scratch;
};

TEST_F(SourcesPulse, DeviceLookups) {
    test::PrivatePulse server(scratch.path());
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(server->add_default_sink("game", {}));
    EXPECT_FALSE(find_audio_device(""));  // the default source is the sink's monitor
    EXPECT_EQ(default_output_key(), "pulse:game");
    server->pactl({"load-module", "module-null-source", "source_name=one", "description=Same"});
    server->pactl({"load-module", "module-null-source", "source_name=two", "description=Same"});
    const auto devices = list_audio_devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].key, "pulse:one");
    EXPECT_EQ(devices[1].key, "pulse:two");
    EXPECT_EQ(devices[0].name, "Same");
    EXPECT_FALSE(find_audio_device("pulse:usbmic"));
    EXPECT_FALSE(find_audio_device("wasapi:one"));
    EXPECT_FALSE(find_audio_device("pulse:game.monitor"));
    server->pactl({"load-module", "module-null-source", "source_name=usbmic"});
    EXPECT_EQ(find_audio_device("pulse:usbmic"), "pulse:usbmic");
    server->add_default_sink("other", {});
    EXPECT_EQ(default_output_key(), "pulse:other");
}

// Without a server the device list is empty, and soon: the Microphone page waits on it.
TEST_F(SourcesPulse, NoServerListsNoDevicesQuickly) {
    struct Case {
        const char* what;
        bool directory;  // a folder where the socket should be
    };
    for (const Case& c : {Case{"missing socket", false}, Case{"folder at the socket", true}}) {
        SCOPED_TRACE(c.what);
        const test::SocketDir sockets;
        const auto socket = sockets / (c.directory ? "folder" : "none");
        if (c.directory) std::filesystem::create_directory(socket);
        const char* old = std::getenv("PULSE_SERVER");
        const std::string saved = old ? old : "";
        setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        const auto began = Clock::now();
        EXPECT_TRUE(list_audio_devices().empty());
        EXPECT_LT(Clock::now() - began, 1500ms);
        EXPECT_FALSE(find_audio_device(""));
        EXPECT_FALSE(default_output_key());
        if (old) {
            setenv("PULSE_SERVER", saved.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }
}

TEST_F(SourcesPulse, SystemSoundAndMicrophoneReachThePipeAsThreeTracks) {
    test::PrivatePulse server(scratch.path());
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(server->add_default_sink("game", {"rate=48000", "channels=2"}));
    server->pactl({"load-module", "module-sine", "sink=game", "frequency=440"});
    // The microphone: a real source (not a monitor) that follows our 10 ms latency;
    // module-sine-source keeps a fixed 2 s block, which the pump's backlog rule
    // trims to its newest 40 ms.
    server->pactl(
        {"load-module", "module-null-sink", "sink_name=voice", "rate=48000", "channels=1"});
    server->pactl({"load-module", "module-sine", "sink=voice", "frequency=1000"});
    server->pactl({"load-module", "module-remap-source", "source_name=mic", "master=voice.monitor",
                   "channels=1"});
    server->pactl({"set-default-source", "mic"});

    Settings settings;
    settings.system_audio = true;
    settings.mic_mode = MicMode::Always;
    auto sources = start_audio_sources(settings);
    ASSERT_TRUE(sources) << sources.error();
    EXPECT_EQ(sources->output_device, "pulse:game");
    ASSERT_TRUE(sources->mic_queue);
    EXPECT_EQ(sources->game_rate, 48000u);
    EXPECT_EQ(sources->game_channels, 2);
    EXPECT_EQ(sources->audio_streams.size(), 2u);

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::thread pump([&, game = sources->game_rx, queue = sources->mic_queue,
                      mic_rate = sources->mic_rate, write_end = fds[1]] {
        run_audio_pump(game, 2, 48000, queue, mic_rate, true, MicMode::Always,
                       std::make_shared<std::atomic<bool>>(false), true, true, UniqueFd(write_end),
                       Clock::now());
    });
    // Read 4 s of frames (5 samples each) and keep the last 1.5 s.
    std::vector<float> samples;
    const std::size_t wanted = 4 * 48000 * 5;
    std::vector<float> buffer(4096);
    const auto until = Clock::now() + 15s;
    while (samples.size() < wanted && Clock::now() < until) {
        const ssize_t n = read(fds[0], buffer.data(), buffer.size() * sizeof(float));
        if (n <= 0) break;
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + n / 4);
    }
    ASSERT_GE(samples.size(), wanted);
    samples.resize(samples.size() / 5 * 5);  // a read may end inside a frame
    std::vector<float> tail(samples.end() - 48000 * 3 / 2 * 5, samples.end());
    EXPECT_GT(tone_level(tail, 5, 0, 48000, 440), -30);   // mix: game
    EXPECT_GT(tone_level(tail, 5, 0, 48000, 1000), -30);  // mix: voice
    EXPECT_GT(tone_level(tail, 5, 2, 48000, 440), -30);   // game track
    // Absent: far under the present tones. A busy machine trims a block now and then,
    // and the click shows every frequency faintly (down to about -55 dB).
    EXPECT_LT(tone_level(tail, 5, 2, 48000, 1000), -45);
    EXPECT_GT(tone_level(tail, 5, 4, 48000, 1000), -30);  // voice track
    EXPECT_LT(tone_level(tail, 5, 4, 48000, 440), -45);

    // Dropping the streams ends the forwarding and then the pump.
    sources->audio_streams.clear();
    sources->game_rx.reset();
    const auto end_until = Clock::now() + 3s;
    for (;;) {
        const ssize_t n = read(fds[0], buffer.data(), buffer.size() * sizeof(float));
        if (n <= 0 || Clock::now() > end_until) break;
    }
    EXPECT_LT(Clock::now(), end_until);
    pump.join();
    close(fds[0]);
    const std::string outputs = server->pactl({"list", "source-outputs"});
    EXPECT_EQ(outputs.find("Звук системы"), std::string::npos);
    EXPECT_EQ(outputs.find("Микрофон"), std::string::npos);
}

TEST_F(SourcesPulse, NoServerGivesSilenceWithoutAnOutputDevice) {
    test::NotifyCapture notes;
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    const test::SocketDir sockets;
    setenv("PULSE_SERVER", ("unix:" + (sockets / "none").string()).c_str(), 1);
    Settings settings;
    settings.system_audio = true;
    settings.mic_mode = MicMode::Always;
    const auto start = Clock::now();
    auto sources = start_audio_sources(settings);
    EXPECT_LT(Clock::now() - start, 2500ms);
    ASSERT_TRUE(sources) << sources.error();
    EXPECT_EQ(sources->output_device, "");
    EXPECT_FALSE(sources->mic_queue);
    EXPECT_TRUE(sources->mic_problem.empty());
    EXPECT_EQ(sources->game_rate, 48000u);
    EXPECT_EQ(sources->game_channels, 2);
    EXPECT_EQ(notes.tones(), std::vector<bool>{false});
    ASSERT_EQ(notes.toasts().size(), 1u);
    EXPECT_EQ(notes.toasts()[0].kind, ToastKind::Warning);
    auto block = sources->game_rx->receive();  // silence, paced
    ASSERT_TRUE(block);
    for (float v : *block) EXPECT_EQ(v, 0.0f);
    sources->game_rx->close();  // the silence thread ends at its next send
    if (old) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace kestrava

namespace kestrava {
namespace {

TEST_F(SourcesPulse, SoundKeepsFlowingAfterTheOutputDeviceGoes) {
    test::PrivatePulse server(scratch.path());
    ASSERT_TRUE(server->ready());
    std::string module = server->pactl(
        {"load-module", "module-null-sink", "sink_name=game", "rate=48000", "channels=2"});
    while (!module.empty() && module.back() == '\n') module.pop_back();
    server->pactl({"set-default-sink", "game"});
    server->pactl({"load-module", "module-sine", "sink=game", "frequency=440"});
    Settings settings;
    settings.system_audio = true;
    auto sources = start_audio_sources(settings);
    ASSERT_TRUE(sources) << sources.error();
    const auto frames_within = [&](std::chrono::milliseconds span) {
        std::size_t frames = 0;
        const auto until = Clock::now() + span;
        while (Clock::now() < until) {
            if (auto block = sources->game_rx->receive_for(10ms)) frames += block->size() / 2;
        }
        return frames;
    };
    EXPECT_GT(frames_within(1s), 40000u);
    audio_fault = false;
    server->pactl({"unload-module", module});
    const std::size_t after = frames_within(2s);
    EXPECT_TRUE(audio_fault.load());
    EXPECT_GT(after, 86000u) << "silence stands in for the lost device";
    sources->audio_streams.clear();
    sources->game_rx->close();
}

}  // namespace
}  // namespace kestrava
