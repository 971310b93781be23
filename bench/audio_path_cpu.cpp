// CPU of the whole sound path per second of audio: the system sound and microphone
// sources with the pump writing into a pipe that `cat` drains, on null devices of the
// running sound server; the floor is two plain `parec` recordings at 10 ms latency of
// the same monitor and microphone. Needs PULSE_SERVER (scripts/bench.sh provides it);
// KESTRAVA_BENCH_AUDIO_SECONDS shortens the 60 s runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_pump.h"
#include "engine/audio_sources.h"
#include "support/null_sound.h"
#include "support/ratio.h"

namespace {

using namespace std::chrono_literals;
using kestrava::bench::process_cpu;
using kestrava::bench::reap_cpu;
using kestrava::bench::run;
using kestrava::bench::spawn;

double audio_seconds() {
    if (const char* s = std::getenv("KESTRAVA_BENCH_AUDIO_SECONDS")) {
        const double v = std::strtod(s, nullptr);
        if (v > 0) return v;
    }
    return 60.0;
}

// Our CPU per second of audio, as the benchmark's time.
void BM_SoundPath(benchmark::State& state) {
    const double seconds = audio_seconds();
    for (auto _ : state) {
        kestrava::Settings settings;
        settings.system_audio = true;
        settings.mic_mode = kestrava::MicMode::Always;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t cat = spawn({"cat"}, fds[0]);
        close(fds[0]);
        const double cpu_before = process_cpu();
        auto sources = kestrava::start_audio_sources(settings);
        if (!sources || !sources->mic_queue || sources->output_device != "pulse:kbench_game") {
            close(fds[1]);
            if (cat) reap_cpu(cat);
            state.SkipWithError("sources did not open on the null devices");
            return;
        }
        auto game = sources->game_rx;
        std::thread pump([&, queue = sources->mic_queue, rate = sources->mic_rate] {
            kestrava::run_audio_pump(game, sources->game_channels, sources->game_rate, queue, rate,
                                     true, kestrava::MicMode::Always,
                                     std::make_shared<std::atomic<bool>>(false), true, true,
                                     kestrava::UniqueFd(fds[1]), std::chrono::steady_clock::now());
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        game->close();
        pump.join();
        { const kestrava::AudioSources dropped = std::move(*sources); }  // ends the streams
        const double cpu = process_cpu() - cpu_before;
        const double cat_cpu = cat ? reap_cpu(cat) : 0;
        state.SetIterationTime(cpu / seconds);
        state.counters["core_percent"] = 100 * cpu / seconds;
        state.counters["cat_cpu_s"] = cat_cpu;
    }
}

// The floor: parec on the monitor and on the microphone, their CPU per second.
void BM_Parec(benchmark::State& state) {
    const double seconds = audio_seconds();
    for (auto _ : state) {
        const pid_t game = spawn({"parec", "--raw", "--format=float32le", "--latency-msec=10",
                                  "--device=kbench_game.monitor"},
                                 -1);
        const pid_t mic = spawn(
            {"parec", "--raw", "--format=float32le", "--latency-msec=10", "--device=kbench_mic"},
            -1);
        if (!game || !mic) {
            state.SkipWithError("parec did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        kill(game, SIGTERM);
        kill(mic, SIGTERM);
        const double cpu = reap_cpu(game) + reap_cpu(mic);
        state.SetIterationTime(cpu / seconds);
        state.counters["core_percent"] = 100 * cpu / seconds;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("PULSE_SERVER") || !run("pactl info >/dev/null 2>&1") ||
        !run("command -v parec >/dev/null")) {
        std::puts("audio_path_cpu: not measured (no sound server or no parec)");
        return 0;
    }
    kestrava::bench::NullDevices devices;
    if (!devices.ok()) {
        std::puts("audio_path_cpu: not measured (null devices did not load)");
        return 0;
    }
    benchmark::RegisterBenchmark("BM_SoundPath", BM_SoundPath)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Parec", BM_Parec)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    // Target: at most 1.2x the floor, and at most 1 % of one core (core_percent).
    using kestrava::bench::RatioCheck;
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {RatioCheck{"sound path / parec", "BM_SoundPath/iterations:1/manual_time",
                    "BM_Parec/iterations:1/manual_time", 1.2, 0}});
}
