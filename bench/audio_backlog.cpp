// Sound backlog under a starved reader: the system sound and microphone sources with
// the pump writing into a pipe drained by `cat`, which is stopped (SIGSTOP) 400 ms of
// every second for 20 s and then once for 8 s, on null devices of the running sound
// server. Records the peak game-channel backlog, the peak microphone queue, RSS
// growth and the sound fault; the floor is the same run without stops. The encoder
// is stood in for by `cat`, so the ring's audio-minus-video figure is not measured
// here. Needs PULSE_SERVER (scripts/bench.sh provides it).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "engine/audio_pump.h"
#include "engine/audio_sources.h"
#include "support/null_sound.h"
#include "support/ratio.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kestrava::bench::reap_cpu;
using kestrava::bench::run;
using kestrava::bench::spawn;

double rss_mb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

struct Figures {
    double peak_backlog_s = 0;      // game channel, seconds of audio
    double peak_mic_s = 0;          // microphone queue, seconds of audio
    double final_backlog_s = 0;     // after the duty cycle and 2 s of recovery
    double rss_growth_mb = 0;       // over the whole run
    bool fault_in_duty = false;     // raised during the duty cycle
    bool fault_in_long = false;     // raised during the long stop
    double long_fault_after_s = 0;  // into the long stop
};

// One run; `stops` false is the floor.
bool measure(bool stops, Figures& f) {
    kestrava::Settings settings;
    settings.system_audio = true;
    settings.mic_mode = kestrava::MicMode::Always;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t cat = spawn({"cat"}, fds[0]);
    close(fds[0]);
    kestrava::audio_fault.store(false);
    auto sources = kestrava::start_audio_sources(settings);
    if (!cat || !sources || !sources->mic_queue || sources->output_device != "pulse:kbench_game") {
        close(fds[1]);
        if (cat) reap_cpu(cat);
        return false;
    }
    auto game = sources->game_rx;
    auto queue = sources->mic_queue;
    const double game_rate = sources->game_rate * static_cast<double>(sources->game_channels);
    const double mic_rate = sources->mic_rate;
    std::thread pump([&, rate = sources->mic_rate] {
        kestrava::run_audio_pump(game, sources->game_channels, sources->game_rate, queue, rate,
                                 true, kestrava::MicMode::Always,
                                 std::make_shared<std::atomic<bool>>(false), true, true,
                                 kestrava::UniqueFd(fds[1]), std::chrono::steady_clock::now());
    });
    const double rss_before = rss_mb();
    // Samples the figures every 10 ms until `until`.
    auto watch = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            const double backlog = static_cast<double>(game->queued_samples()) / game_rate;
            double mic = 0;
            {
                std::lock_guard lock(queue->mutex);
                mic = static_cast<double>(queue->samples.size()) / mic_rate;
            }
            f.peak_backlog_s = std::max(f.peak_backlog_s, backlog);
            f.peak_mic_s = std::max(f.peak_mic_s, mic);
            std::this_thread::sleep_for(10ms);
        }
    };
    std::this_thread::sleep_for(1s);  // settle
    for (int second = 0; second < 20; ++second) {
        const auto start = Clock::now();
        if (stops) kill(cat, SIGSTOP);
        watch(start + 400ms);
        if (stops) kill(cat, SIGCONT);
        watch(start + 1s);
    }
    watch(Clock::now() + 2s);
    f.final_backlog_s = static_cast<double>(game->queued_samples()) / game_rate;
    f.fault_in_duty = kestrava::audio_fault.load();
    const auto long_start = Clock::now();
    if (stops) kill(cat, SIGSTOP);
    while (Clock::now() < long_start + 8s) {
        if (!f.fault_in_long && kestrava::audio_fault.load()) {
            f.fault_in_long = true;
            f.long_fault_after_s = std::chrono::duration<double>(Clock::now() - long_start).count();
        }
        std::this_thread::sleep_for(10ms);
    }
    f.rss_growth_mb = rss_mb() - rss_before;
    if (stops) kill(cat, SIGCONT);
    game->close();
    pump.join();
    { const kestrava::AudioSources dropped = std::move(*sources); }
    reap_cpu(cat);
    return true;
}

// The benchmark's time is the peak game-channel backlog.
void BM_Backlog(benchmark::State& state) {
    const bool stops = state.range(0) != 0;
    for (auto _ : state) {
        Figures f;
        if (!measure(stops, f)) {
            state.SkipWithError("sources did not open on the null devices");
            return;
        }
        state.SetIterationTime(f.peak_backlog_s);
        state.counters["peak_mic_s"] = f.peak_mic_s;
        state.counters["after_2s_s"] = f.final_backlog_s;
        state.counters["rss_mb"] = f.rss_growth_mb;
        state.counters["fault_duty"] = f.fault_in_duty ? 1 : 0;
        state.counters["fault_long"] = f.fault_in_long ? 1 : 0;
        state.counters["fault_at_s"] = f.long_fault_after_s;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("PULSE_SERVER") || !run("pactl info >/dev/null 2>&1") ||
        !run("command -v cat >/dev/null")) {
        std::puts("audio_backlog: not measured (no sound server)");
        return 0;
    }
    kestrava::bench::NullDevices devices;
    if (!devices.ok()) {
        std::puts("audio_backlog: not measured (null devices did not load)");
        return 0;
    }
    benchmark::RegisterBenchmark("BM_Backlog", BM_Backlog)
        ->Arg(1)
        ->Arg(0)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // Targets: duty cycle peak at most 0.6 s over the floor, no fault then, back to one
    // block within 2 s (after_2s_s); the 8 s stop faults once past 5 s (fault_at_s) with
    // RSS growth at most 5 MB.
    using kestrava::bench::RatioCheck;
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {RatioCheck{"peak backlog stopped / free running", "BM_Backlog/1/iterations:1/manual_time",
                    "BM_Backlog/0/iterations:1/manual_time", 1.0, 0.6e9}});
}
