// Capture costs: a start with many stale rings to clean against a start with none,
// the encoder check against its probe command lines run by hand, the CPU of FFmpeg
// started by the engine against the same command line started by hand, the CPU of the
// program itself while a capture runs, and the memory the error-output reader keeps
// while FFmpeg writes 100 MB of lines. Needs the test display (scripts/test-env.sh).
//   KESTRAVA_BENCH_CAPTURE_SECS  length of each CPU measurement (default 60)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture_lifecycle.h"
#include "engine/capture_start.h"
#include "engine/encoder_check.h"
#include "engine/encoders.h"
#include "engine/engine.h"
#include "notify/notify.h"
#include "platform/process.h"
#include "support/ratio.h"

// Each benchmark runs in its own folder below one scratch directory, which is created on first use
// and deleted by `main` at the end. Some drive the engine with a shell script in FFmpeg's place,
// so that only the engine's own work counts; the others use the real FFmpeg. The four CPU
// benchmarks share a single measurement: the first one to run triggers it, and the rest read the
// stored figures. `main` then compares pairs of results by their full benchmark names, so a change
// to a registration has to be repeated there.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrava::Engine;
using kestrava::Settings;

// The engine and the runs by hand both use this one binary, so a comparison never sets two builds
// against each other.
const fs::path kFfmpeg = "/usr/bin/ffmpeg";

// An empty DISPLAY counts as unset.
bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A fresh folder under $KESTRAVA_TEST_SCRATCH (or /tmp) for the whole run.
const fs::path& work_dir() {
    // The static initialiser runs once, so every caller gets the same folder. mkdtemp replaces the
    // X's in place, which is why the pattern is a mutable string, and it does not create parents,
    // so those are made first.
    static const fs::path dir = [] {
        const char* base = std::getenv("KESTRAVA_TEST_SCRATCH");
        std::string pattern = (fs::path(base != nullptr ? base : "/tmp") / "bench.XXXXXX").string();
        fs::create_directories(fs::path(pattern).parent_path());
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return dir;
}

// The script is always called `ffmpeg` and `name` picks its folder, so several fakes can exist
// side by side.
fs::path fake_ffmpeg(const std::string& name, const std::string& body) {
    const fs::path path = work_dir() / name / "ffmpeg";
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement. The script is therefore complete
    // before anything runs it; Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

// Settings with both sound sources off and a software encoder. `cpu_figures` shortens the buffer
// for its own run.
Settings video_only(const fs::path& out_dir) {
    Settings s;
    s.out_dir = out_dir.string();
    s.codec = "libx264";
    s.fps = 30;
    s.buffer_secs = 1800;
    s.system_audio = false;
    s.mic_mode = kestrava::MicMode::Off;
    return s;
}

std::shared_ptr<Engine> engine_for(const fs::path& ffmpeg, const Settings& settings) {
    return std::make_shared<Engine>(work_dir() / "config.json", ffmpeg,
                                    kestrava::LoadedSettings{settings, false});
}

// Kills before waiting, as the sleeper script would otherwise hold the wait for up to 60 s. The
// wait also reaps the child.
void end_session(kestrava::CaptureSession& session) {
    if (!session.child) return;
    session.child->kill();
    (void)session.child->wait();
}

// Ring folders as an earlier run leaves them: 368 segments each.
void make_stale_rings(const fs::path& out_dir, int count) {
    const fs::path root = kestrava::ring_root(out_dir);
    for (int r = 0; r < count; ++r) {
        // Folders are named from 1000 upwards: a count of 5 gives 1000 to 1004, together 1840
        // files of one byte. The benchmark below waits for the name 1000 to vanish, so the two
        // must agree.
        const fs::path ring = root / fmt::format("{}", 1000 + r);
        fs::create_directories(ring);
        for (int s = 0; s < 368; ++s) {
            std::ofstream(ring / fmt::format("seg{:04}.ts", s)) << 'x';
        }
    }
}

// Times only `spawn_capture`; building the stale rings and clearing up afterwards happen with the
// timer paused. The rings are made anew for each iteration because a start cleans them away.
void BM_SpawnCaptureStaleRings(benchmark::State& state) {
    if (!have_display()) {
        state.SkipWithError("no DISPLAY: start scripts/test-env.sh");
        return;
    }
    const int stale = static_cast<int>(state.range(0));
    // Each count has its own output folder, so the run with no stale rings cannot meet leftovers
    // of the run with five.
    const fs::path out_dir = work_dir() / fmt::format("stale{}", stale);
    // `exec` replaces the shell with sleep, so killing the child ends the sleep itself and leaves
    // no orphan.
    auto engine = engine_for(fake_ffmpeg("sleeper", "exec sleep 60"), video_only(out_dir));
    for (auto _ : state) {
        state.PauseTiming();
        make_stale_rings(out_dir, stale);
        state.ResumeTiming();
        auto session = kestrava::spawn_capture(*engine, false);
        state.PauseTiming();
        if (!session) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        end_session(*session);
        // Let the background cleanup finish outside the timed part.
        const fs::path root = kestrava::ring_root(out_dir);
        // Waits at most 500 times 2 ms, about one second. With no stale rings the folder never
        // existed and the loop ends at once.
        for (int i = 0; i < 500 && fs::exists(root / "1000"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // This session's own ring goes too, or the next iteration would start with one more old
        // ring than its count says.
        fs::remove_all(session->ring);
        state.ResumeTiming();
    }
}

// Runs the program with `args` (stdin, stdout and stderr on /dev/null) to its end.
bool run_by_hand(const fs::path& program, const std::vector<std::string>& args) {
    // `texts` owns the bytes that `argv` points into, so it must not change once the pointers are
    // taken.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno.
    const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal counts as failed, as does a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The baseline for `BM_EncoderCheck`: the probes run strictly one after another, and a probe that
// fails still adds its time.
void BM_ProbesByHand(benchmark::State& state) {
    for (auto _ : state) {
        for (const kestrava::EncoderRow& row : kestrava::encoder_table()) {
            const auto args = kestrava::probe_args(row.id, "/dev/dri/renderD128");
            // Without a render node the check does not run the VA-API probes either.
            if (kestrava::encoder_family(row.id) == kestrava::EncoderFamily::Vaapi &&
                !fs::exists("/dev/dri/renderD128"))
                continue;
            benchmark::DoNotOptimize(run_by_hand(kFfmpeg, *args));
        }
    }
}

void BM_EncoderCheck(benchmark::State& state) {
    Settings settings = video_only(work_dir() / "encoders");
    for (auto _ : state) {
        // A new engine for each iteration, so no iteration starts with the `encoders` result of
        // the one before.
        auto engine = engine_for(kFfmpeg, settings);  // libx264 works: no pause, no switch
        kestrava::encoder_check(*engine);
        benchmark::DoNotOptimize(engine->encoders.get());
    }
}

// CPU seconds (user and system) a process has used, from /proc/PID/stat.
double process_cpu_seconds(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string stat;
    std::getline(in, stat);
    // The second field is the program name in brackets and may itself hold spaces or brackets, so
    // the fields are counted from the last ')'. Two characters further on begins field 3, the
    // state.
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 are the user and system time in clock ticks. At 100 ticks a second, 200 and
    // 50 ticks give 2.5 s.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Covers all threads of this program but not its children, so FFmpeg's time stays out. The total
// counts from program start, and callers subtract two readings.
double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto secs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// The kernel ends each argument with a NUL byte. Empty arguments are kept: the bytes "a\0\0b\0"
// give "a", "" and "b". A process that is gone gives an empty list.
std::vector<std::string> process_args(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        args.push_back(bytes.substr(start, end - start));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    return args;
}

struct CpuFigures {
    bool done = false;
    // Empty when the measurement succeeded; otherwise the text every CPU benchmark is skipped
    // with.
    std::string error;
    double seconds = 0;         // length of each measurement
    double program_cpu = 0;     // this program, children excluded, during the capture
    double ffmpeg_engine = 0;   // FFmpeg started by the engine
    double ffmpeg_by_hand = 0;  // the same command line started by hand
};

// One capture through the engine, then the same command line by hand, each measured
// over the same span after a settling second.
const CpuFigures& cpu_figures() {
    static CpuFigures figures;
    if (figures.done) return figures;
    // Set before the work starts, so a failed measurement is not tried again and each later caller
    // gets the same error.
    figures.done = true;
    if (!have_display()) {
        figures.error = "no DISPLAY: start scripts/test-env.sh";
        return figures;
    }
    const char* secs_text = std::getenv("KESTRAVA_BENCH_CAPTURE_SECS");
    figures.seconds = secs_text != nullptr ? std::atof(secs_text) : 60.0;
    const auto span = std::chrono::duration<double>(figures.seconds);
    const auto settle = std::chrono::seconds(1);

    Settings settings = video_only(work_dir() / "cpu");
    settings.buffer_secs = 120;
    auto engine = engine_for(kFfmpeg, settings);
    kestrava::restart_capture(*engine, false);
    pid_t pid = 0;
    {
        auto capture = engine->capture.lock();
        if (!*capture) {
            figures.error = "capture did not start";
            return figures;
        }
        // Only the pid leaves this block, so the capture lock is not held through the long sleeps
        // below.
        pid = (*capture)->child->pid();
    }
    // Keeps the start-up cost out of both readings; the run by hand gets the same pause.
    std::this_thread::sleep_for(settle);
    const double own_before = own_cpu_seconds();
    const double ffmpeg_before = process_cpu_seconds(pid);
    std::this_thread::sleep_for(span);
    figures.program_cpu = own_cpu_seconds() - own_before;
    figures.ffmpeg_engine = process_cpu_seconds(pid) - ffmpeg_before;
    // Has to be read before the capture stops, since /proc has no command line for an ended
    // process.
    std::vector<std::string> args = process_args(pid);
    kestrava::stop_capture(*engine);

    // By hand: the same arguments into a ring folder of its own.
    if (args.size() < 2) {
        figures.error = "no command line";
        return figures;
    }
    const fs::path hand_ring = work_dir() / "cpu-by-hand";
    fs::create_directories(hand_ring);
    // The last argument is the segment pattern. It is replaced before `argv` is built, because
    // assigning to the string may move its bytes.
    args.back() = (hand_ring / "seg%04d.ts").string();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string lc_all = "LC_ALL=C";
    std::vector<char*> env;
    // The pointers are copied into a new list, so the variable added below reaches only the child
    // and this program's environment stays as it was.
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(lc_all.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t hand = 0;
    const int err = posix_spawn(&hand, kFfmpeg.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        figures.error = "posix_spawn failed";
        return figures;
    }
    std::this_thread::sleep_for(settle);
    const double hand_before = process_cpu_seconds(hand);
    std::this_thread::sleep_for(span);
    // Read while the process is still running; once it is killed and reaped, its /proc entry is
    // gone.
    figures.ffmpeg_by_hand = process_cpu_seconds(hand) - hand_before;
    ::kill(hand, SIGKILL);
    int status = 0;
    waitpid(hand, &status, 0);
    fs::remove_all(hand_ring);
    return figures;
}

// Reports one figure of the CPU measurement as the benchmark's (manual) time.
void report(benchmark::State& state, double CpuFigures::*figure) {
    // The first call does the whole measurement here, ahead of the timing loop, so the time
    // reported comes from the stored figure alone.
    const CpuFigures& f = cpu_figures();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) state.SetIterationTime(f.*figure);
}

// The length of the measurement, reported as a time so that `main` can divide by it: 0.6 s of
// program CPU over 60 s is a share of 0.01, under the limit of 0.02.
void BM_CaptureSpan(benchmark::State& state) { report(state, &CpuFigures::seconds); }
void BM_ProgramCpuDuringCapture(benchmark::State& state) {
    report(state, &CpuFigures::program_cpu);
}
void BM_FfmpegCpuUnderEngine(benchmark::State& state) { report(state, &CpuFigures::ffmpeg_engine); }
void BM_FfmpegCpuByHand(benchmark::State& state) { report(state, &CpuFigures::ffmpeg_by_hand); }

std::int64_t resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // Skips the six characters of the label; atoll then passes over the blanks and stops at
        // the unit, which is kB.
        if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6);
    }
    return 0;
}

// A fake FFmpeg writes 100 MB of short lines; the counter is how much the resident
// memory grew (the reader keeps one line).
void BM_ErrorOutput100MB(benchmark::State& state) {
    if (!have_display()) {
        state.SkipWithError("no DISPLAY: start scripts/test-env.sh");
        return;
    }
    // `yes` repeats the line without end and `head` cuts it off at 100,000,000 bytes, after which
    // the script exits with 1.
    const fs::path ffmpeg =
        fake_ffmpeg("chatty",
                    "yes 'frame=  100 fps= 30 q=23.0 size=    1024kB time=00:00:03.33' | "
                    "head -c 100000000 >&2; exit 1");
    auto engine = engine_for(ffmpeg, video_only(work_dir() / "chatty-media"));
    std::int64_t growth = 0;
    for (auto _ : state) {
        const std::int64_t before = resident_kib();
        auto session = kestrava::spawn_capture(*engine, false);
        if (!session) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        // Starting from `before` keeps the growth from going negative if memory shrinks.
        std::int64_t peak = before;
        // The wait doubles as the sampling interval: memory is read about every 20 ms until the
        // output ends.
        while (!session->stderr_text->wait_ended(std::chrono::milliseconds(20))) {
            peak = std::max(peak, resident_kib());
        }
        // One more sample, for a rise between the last tick and the end of the output.
        peak = std::max(peak, resident_kib());
        growth = std::max(growth, peak - before);
        (void)session->child->wait();
        fs::remove_all(session->ring);
    }
    state.counters["rss_growth_kib"] = static_cast<double>(growth);
    // Printed beside the growth for reading by eye; the ratio checks in `main` do not use it.
    state.counters["limit_kib"] = 1024;
}

// Wall time, because the work of child processes and the waits for them would not appear in this
// program's CPU time. It also adds "/real_time" to the name, just as Iterations(3) adds
// "/iterations:3".
BENCHMARK(BM_SpawnCaptureStaleRings)->Arg(0)->Arg(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbesByHand)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncoderCheck)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureSpan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramCpuDuringCapture)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCpuUnderEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCpuByHand)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorOutput100MB)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kestrava::start_process_layer();
    // Keeps the captures started here from raising notifications or playing sounds on the desktop.
    kestrava::toasts_enabled = false;
    kestrava::sounds_enabled = false;
    using kestrava::bench::RatioCheck;
    // The last number is the highest ratio allowed: with 1.1, a baseline of 100 ms admits up to
    // 110 ms.
    const int code = kestrava::bench::run_with_ratios(
        argc, argv,
        {
            RatioCheck{"spawn_capture_5_stale_rings_vs_none",
                       "BM_SpawnCaptureStaleRings/5/real_time",
                       "BM_SpawnCaptureStaleRings/0/real_time", 1.1},
            RatioCheck{"encoder_check_vs_probes_by_hand", "BM_EncoderCheck/iterations:3/real_time",
                       "BM_ProbesByHand/iterations:3/real_time", 1.1},
            RatioCheck{"ffmpeg_cpu_engine_vs_by_hand",
                       "BM_FfmpegCpuUnderEngine/iterations:1/manual_time",
                       "BM_FfmpegCpuByHand/iterations:1/manual_time", 1.05},
            RatioCheck{"program_cpu_share_of_one_core",
                       "BM_ProgramCpuDuringCapture/iterations:1/manual_time",
                       "BM_CaptureSpan/iterations:1/manual_time", 0.02},
        });
    // With an error code the removal does not throw, so a failed cleanup cannot replace the
    // benchmark's exit code.
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return code;
}
