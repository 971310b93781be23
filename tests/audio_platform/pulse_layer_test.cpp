// The sound layer against a private PulseAudio: device records, a recording from a
// sink's monitor, the failure report when the sink goes away, and a missing server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "audio_platform/private_pulse.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_devices.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PulseLayer : public ::testing::Test {
   protected:
    // Part of the fixture, so it outlives the test body's locals: the daemon started in a test is
    // torn down before its folder goes.
    test::ScratchDir scratch;
};

TEST_F(PulseLayer, DevicesAsRecords) {
    test::PrivatePulse server(scratch.path());
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(server->add_default_sink("game", {"rate=44100", "channels=6"}));
    // Both sources carry the same description, so only their names tell them apart in the list
    // checked below.
    server->pactl({"load-module", "module-null-source", "source_name=mic_a", "description=Same"});
    server->pactl({"load-module", "module-null-source", "source_name=mic_b", "description=Same"});
    server->pactl({"set-default-source", "mic_b"});

    // Timeouts here are absolute points on the steady clock, so each call gets its own fresh limit
    // from the moment it is made.
    auto ctx = PulseConnection::get().acquire(Clock::now() + 2s);
    ASSERT_TRUE(ctx) << ctx.error();
    auto info = pulse_server_info(*ctx, Clock::now() + 1s);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->default_sink, "game");
    EXPECT_EQ(info->default_source, "mic_b");

    auto sink = pulse_sink_by_name(*ctx, "game", Clock::now() + 1s);
    ASSERT_TRUE(sink && *sink);
    EXPECT_EQ((*sink)->rate, 44100u);
    EXPECT_EQ((*sink)->channels, 6);
    EXPECT_EQ((*sink)->monitor_source, "game.monitor");
    // Two levels of result: the outer one says whether the query worked, the inner one whether
    // such a sink exists. An unknown name is therefore a successful answer with nothing in it.
    auto missing = pulse_sink_by_name(*ctx, "nothing", Clock::now() + 1s);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    auto sources = pulse_sources(*ctx, Clock::now() + 1s);
    ASSERT_TRUE(sources);
    std::vector<std::string> microphones;
    for (const auto& s : *sources) {
        if (is_microphone(s)) microphones.push_back(s.name);
    }
    // The monitor that comes with the "game" sink is also a source, and is_microphone must have
    // dropped it.
    EXPECT_EQ(microphones, (std::vector<std::string>{"mic_a", "mic_b"}));
}

TEST_F(PulseLayer, MonitorRecordingDeliversFramesAndReportsTheSinkGone) {
    test::PrivatePulse server(scratch.path());
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(server->add_default_sink("game", {"rate=48000", "channels=2"}));
    // The printed module index is kept, because unloading by it later removes just this sink and
    // leaves the default one running.
    const std::string module = server->pactl({"load-module", "module-null-sink", "sink_name=gone"});
    server->pactl({"load-module", "module-sine", "sink=gone", "frequency=440"});

    auto ctx = PulseConnection::get().acquire(Clock::now() + 2s);
    ASSERT_TRUE(ctx) << ctx.error();
    RecordRequest request;
    request.source = "gone.monitor";
    request.rate = 48000;
    request.channels = 2;
    // For two channels the device's own map is not consulted, so an empty one will do.
    request.map = wave_channel_map(2, {});
    request.title = "Звук системы";

    // Declared before the stream, as its callbacks hold references to these: locals die in reverse
    // order, so the stream goes first even when an assertion returns early.
    std::mutex mutex;
    std::size_t samples = 0;
    float peak = 0;
    std::atomic<bool> failed{false};
    auto stream = RecordStream::open(
        *ctx, request,
        [&](std::span<const float> data) {
            std::lock_guard lock(mutex);
            samples += data.size();
            for (float v : data) peak = std::max(peak, std::fabs(v));
        },
        [&] { failed = true; }, Clock::now() + 2s);
    ASSERT_TRUE(stream) << stream.error();
    // A null sink renders in blocks as long as its latency, which shrinks to ours
    // only at its next block: allow for a first block of up to 2 s.
    const auto data_until = Clock::now() + 4s;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (samples > 48000u * 2 / 4 || Clock::now() > data_until) break;
        }
        // Slept outside the lock, so the data callback can get in between two looks.
        std::this_thread::sleep_for(20ms);
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_GT(samples, 48000u * 2 / 4);  // at least a quarter second arrived
        // Samples are interleaved stereo; an odd total would mean a frame was cut in half.
        EXPECT_EQ(samples % 2, 0u);
        EXPECT_GT(peak, 0.05f);
    }
    // The sink goes: the stream fails instead of moving to another device.
    std::string index = module;
    while (!index.empty() && (index.back() == '\n')) index.pop_back();
    server->pactl({"unload-module", index});
    const auto until = Clock::now() + 1s;
    while (!failed && Clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(failed.load());
    EXPECT_TRUE((*stream)->failed());
    stream->reset();  // no callback after this
}

TEST_F(PulseLayer, MissingServerIsAnErrorWithinTheBudget) {
    const char* old = std::getenv("PULSE_SERVER");
    // Copied before setenv below, which may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell "was set" from "was not set".
    const std::string saved = old ? old : "";
    const test::SocketDir sockets;
    setenv("PULSE_SERVER", ("unix:" + (sockets / "none").string()).c_str(), 1);
    const auto start = Clock::now();
    auto ctx = PulseConnection::get().acquire(start + 1s);
    // A non-fatal check, so that a failure still reaches the code restoring PULSE_SERVER for later
    // tests.
    EXPECT_FALSE(ctx);
    // The limit is 1 s from start; the other half second is slack for a busy machine.
    EXPECT_LT(Clock::now() - start, 1500ms);
    if (old) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace kestrava
