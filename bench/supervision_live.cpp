// Supervision of a live capture on the desktop at hand: the steady-state health check
// against its window and monitor queries, the watchdog thread's CPU, the restart after
// FFmpeg is killed against a manual restart, and the suspend handler against a stop.
// Prints "not measured (...)" without a display or FFmpeg. KESTRAVA_BENCH_SCALE (a
// whole number, 1 by default) lengthens every measurement.
#include <fmt/core.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture_lifecycle.h"
#include "engine/displays.h"
#include "engine/engine.h"
#include "engine/health_check.h"
#include "engine/settings_json.h"
#include "engine/watchdog.h"
#include "engine/window_list.h"
#include "platform/power.h"

namespace fs = std::filesystem;
using namespace kestrava;
using Clock = std::chrono::steady_clock;

namespace {

// main starts one live engine in a temporary folder, times a manual restart as the yardstick, then
// runs its measurements in turn on that same engine. The order matters: the kill figures subtract
// the first restart's delay, and the CPU and kill blocks use the capture already running. Offsets
// holds a shift added to both engine clocks, which the kill block moves forward while the engine
// runs. The /proc readers find and time the watchdog from outside the engine. An OVER changes only
// the printed text; the exit code stays 0.
struct Offsets {
    std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
    EngineClocks clocks() const {
        EngineClocks c;
        // The lambda owns a share of the counter, so the clocks stay valid even if Offsets goes
        // first, and the atomic lets main move time while engine threads read it.
        c.monotonic = [n = ns] { return Clock::now() + std::chrono::nanoseconds(n->load()); };
        c.boot = [n = ns] { return boot_clock_now() + std::chrono::nanoseconds(n->load()); };
        return c;
    }
};

std::uint64_t unix_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// A ring folder's name counts as a stamp only when it is digits from end to end: "1700000000123"
// gives that number, while "123a", an empty name or a value past 64 bits gives 0.
std::uint64_t ring_stamp(const fs::path& ring) {
    const std::string name = ring.filename().string();
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
    return ec == std::errc{} && end == name.data() + name.size() ? v : 0;
}

struct Live {
    pid_t pid = -1;
    fs::path ring;
};

// Copies the pid and ring path out under the capture lock, so callers can sleep or send signals
// without holding it. The copy can be stale by the time it is used.
std::optional<Live> live(Engine& engine) {
    auto capture = engine.capture.lock();
    if (!*capture || !(*capture)->child) return std::nullopt;
    return Live{(*capture)->child->pid(), (*capture)->ring};
}

// Polls about every 5 ms; the call after the limit catches a condition that came true during the
// last sleep. done must bear being called repeatedly.
template <class F>
bool wait_until(F done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Sorts its own copy, so the caller's order survives. An even count gives the upper middle value:
// 10, 20, 30, 40 gives 30.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Ticks of user + system time of one thread of this process; -1 when unreadable.
long thread_ticks(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The thread name sits in parentheses and may itself hold spaces or a ")", so fields are
    // counted from the last one. After ") " comes the state, field 3 of the line, which makes
    // utime, field 14, fields[11].
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (char c : line.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    fields.push_back(field);
    if (fields.size() < 13) return -1;  // fields[11], [12]: utime, stime
    return std::stol(fields[11]) + std::stol(fields[12]);
}

// The threads of this process now sleeping in nanosleep / clock_nanosleep: the watchdog
// between its periods.
std::vector<std::string> sleeping_threads() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "syscall");
        std::string number;
        if (in >> number && (number == "35" || number == "230"))
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// Voluntary context switches of one thread of this process: how often it slept.
long voluntary_switches(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    // A thread that has ended reads as 0, so its later difference is not positive and the watchdog
    // search passes over it.
    return 0;
}

std::set<std::string> all_threads() {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
        found.insert(entry.path().filename().string());
    return found;
}

const char* verdict(bool ok) { return ok ? "ok" : "OVER"; }

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        fmt::print("supervision_live: not measured (no DISPLAY)\n");
        return 0;
    }
    if (!fs::exists("/usr/bin/ffmpeg")) {
        fmt::print("supervision_live: not measured (no /usr/bin/ffmpeg)\n");
        return 0;
    }
    int scale = 1;
    if (const char* s = std::getenv("KESTRAVA_BENCH_SCALE")) scale = std::max(1, std::atoi(s));

    char folder_template[] = "/tmp/kestrava-supervision-XXXXXX";
    if (!mkdtemp(folder_template)) {
        fmt::print("supervision_live: not measured (no temporary folder)\n");
        return 0;
    }
    const fs::path folder = folder_template;
    const fs::path out_dir = folder / "media";
    Settings s;
    s.out_dir = out_dir.string();
    s.codec = "libx264";
    s.fps = 10;
    s.quality = 35;
    s.height = 0;
    s.buffer_secs = 30;
    s.system_audio = false;
    s.mic_mode = MicMode::Off;
    s.sounds = false;
    s.toasts = false;
    { std::ofstream(folder / "config.json") << serialize_settings(s); }
    fs::create_directories(folder / "bin");

    Offsets offsets;
    // Must be taken before new_engine: sleeping threads missing from this set are later taken as
    // candidates for the watchdog.
    const std::set<std::string> before = all_threads();
    EngineOptions options;
    options.config_path = folder / "config.json";
    options.exe_dir = folder / "bin";
    options.path_env = "/usr/bin";
    options.clocks = offsets.clocks();
    options.live = true;
    std::shared_ptr<Engine> engine = new_engine(std::move(options));
    // Common way out once the folder exists. The capture is stopped before its folder is removed,
    // and the error_code form keeps a failed removal from throwing. A null engine is allowed.
    auto finish = [&](int code) {
        if (engine) stop_capture(*engine);
        std::error_code ec;
        fs::remove_all(folder, ec);
        return code;
    };
    if (!engine) {
        fmt::print("supervision_live: not measured (the engine did not start)\n");
        return finish(0);
    }
    const auto manual_start = Clock::now();
    const std::uint64_t manual_call = unix_ms();
    restart_capture(*engine, false);
    std::optional<Live> first = live(*engine);
    const double manual_ms = ms_since(manual_start);
    if (!first) {
        fmt::print("supervision_live: not measured (the capture did not start)\n");
        return finish(0);
    }
    // The delay from call to ring stamp when nothing has to notice a dead FFmpeg first. It is
    // taken off each kill's latency below. A call at 1000 and a stamp of 1180 give 180.
    const double manual_stamp_ms =
        static_cast<double>(ring_stamp(first->ring)) - static_cast<double>(manual_call);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // 1. Steady-state health check against its window and monitor queries alone.
    {
        const int runs = 30 * scale;
        std::vector<double> check, floor;
        for (int i = 0; i < runs; ++i) {
            auto t = Clock::now();
            health_check(*engine);
            check.push_back(ms_since(t));
            t = Clock::now();
            (void)try_list_windows(true);
            (void)enumerate_monitors();
            floor.push_back(ms_since(t));
        }
        const double ratio = median(check) / std::max(median(floor), 1e-6);
        fmt::print(
            "health_check_steady: median {:.3f} ms, queries alone {:.3f} ms, {:.2f}x (limit "
            "1.30x) {}; {} runs\n",
            median(check), median(floor), ratio, verdict(ratio <= 1.3), runs);
    }

    // 2. The watchdog thread's CPU while the capture runs. Among the engine's threads
    // sleeping in nanosleep it is the one waking least often but at least once (every
    // period); the key poller wakes many times a second.
    {
        std::vector<std::string> candidates;
        for (const auto& tid : sleeping_threads())
            if (!before.contains(tid)) candidates.push_back(tid);
        std::vector<long> ticks0, wakes0;
        for (const auto& tid : candidates) {
            ticks0.push_back(thread_ticks(tid));
            wakes0.push_back(voluntary_switches(tid));
        }
        const auto t = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(6 * scale));
        const double wall_s = ms_since(t) / 1000.0;
        std::optional<std::size_t> watchdog;
        long fewest = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const long wakes = voluntary_switches(candidates[i]) - wakes0[i];
            // A thread that never woke is ruled out, and of the rest the smallest count wins: with
            // 0, 3 and 600 wakes, the one with 3 is taken.
            if (wakes > 0 && (!watchdog || wakes < fewest)) {
                watchdog = i;
                fewest = wakes;
            }
        }
        if (!watchdog) {
            fmt::print("watchdog_cpu: not measured (no watchdog thread found)\n");
        } else {
            const long ticks =
                std::max(0L, thread_ticks(candidates[*watchdog]) - ticks0[*watchdog]);
            // Ticks become seconds, then a share of the measured wall time. At 100 ticks a second,
            // one tick over 6 s is already 0.167 %, so a larger scale gives a finer figure.
            const double cpu = 100.0 * static_cast<double>(ticks) /
                               static_cast<double>(sysconf(_SC_CLK_TCK)) / wall_s;
            fmt::print(
                "watchdog_cpu: {:.3f} % of one core over {:.1f} s ({} ticks, {} wakes; limit "
                "0.1 %) {}\n",
                cpu, wall_s, ticks, fewest, verdict(cpu <= 0.1));
        }
    }

    // 3. Restart after a kill: new ring stamp - kill time, against the manual restart.
    {
        const int kills = 4 * scale;
        std::vector<double> latency;
        int missed = 0;
        std::mt19937 rng(std::random_device{}());
        std::uniform_int_distribution<int> phase(0, 1999);
        for (int i = 0; i < kills; ++i) {
            const std::optional<Live> now = live(*engine);
            if (!now) break;
            // The kill falls anywhere in the watchdog's 2 s period.
            std::this_thread::sleep_for(std::chrono::milliseconds(phase(rng)));
            // Both engine clocks jump by the same 300 s, so the engine sees at least that much
            // time between kills while the clocks' difference from each other is unchanged. The
            // jumps add up over the loop. killed comes from the system clock, which the shift does
            // not touch.
            offsets.ns->fetch_add(std::chrono::nanoseconds(std::chrono::seconds(300)).count());
            const std::uint64_t killed = unix_ms();
            ::kill(now->pid, SIGKILL);
            // Declared outside the wait so that it keeps the last look, which is tested again
            // below in place of wait_until's result. A new ring path, not a new pid, marks the
            // restart.
            std::optional<Live> next;
            wait_until(
                [&] {
                    next = live(*engine);
                    return next && next->ring != now->ring;
                },
                std::chrono::seconds(6));
            if (!next || next->ring == now->ring) {
                ++missed;
                continue;
            }
            // With a kill at 50000, a new stamp of 51930 and a manual delay of 180, this records
            // 1750 ms.
            latency.push_back(static_cast<double>(ring_stamp(next->ring)) -
                              static_cast<double>(killed) - manual_stamp_ms);
        }
        const double worst =
            latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
        // The ok needs at least one latency, no misses and a worst case within 2100 ms, so a run
        // with nothing measured reads OVER.
        fmt::print(
            "restart_after_kill: median {:.0f} ms, max {:.0f} ms beyond a manual restart ({:.0f} "
            "ms to its ring, {:.0f} ms call) (limit max 2100 ms) {}; {} kills, {} missed\n",
            median(latency), worst, manual_stamp_ms, manual_ms,
            verdict(!latency.empty() && missed == 0 && worst <= 2100), kills, missed);
    }

    // 5. Suspend handler against stop_capture, each on a fresh capture.
    {
        const int runs = 4 * scale;
        std::vector<double> suspend, stop;
        // Both timed calls get a capture started just before them, so neither is timed with
        // nothing to stop. Resume follows Suspend outside the timed span and before the next
        // restart.
        for (int i = 0; i < runs; ++i) {
            restart_capture(*engine, false);
            if (!live(*engine)) break;
            auto t = Clock::now();
            on_power_event(*engine, PowerEvent::Suspend);
            suspend.push_back(ms_since(t));
            on_power_event(*engine, PowerEvent::Resume);
            restart_capture(*engine, false);
            if (!live(*engine)) break;
            t = Clock::now();
            stop_capture(*engine);
            stop.push_back(ms_since(t));
        }
        const double extra = median(suspend) - median(stop);
        // The median of no samples is 0, which would pass both limits, so emptiness is checked
        // first. A suspend of 120 ms against a stop of 90 ms gives an extra of 30 and passes.
        const bool ok = !suspend.empty() && extra <= 50 && median(suspend) < 1000;
        fmt::print(
            "suspend_latency: median {:.1f} ms, stop_capture {:.1f} ms, extra {:.1f} ms (limit "
            "50 ms, under 1 s) {}; {} runs\n",
            median(suspend), median(stop), extra, verdict(ok), suspend.size());
    }
    return finish(0);
}
