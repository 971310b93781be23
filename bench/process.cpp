// Child process costs: starting through the spawner thread against posix_spawn in the
// calling thread (also with a large heap, whose page tables a plain fork would copy), and
// run_with_timeout against the same floor and against output thrown away.
#include "platform/process.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "gallery/run_with_timeout.h"
#include "support/ratio.h"

// Times a child process from start to exit along several paths and compares them in pairs. The
// small cases run /bin/true, so nearly all their time is the cost of starting and waiting; the
// output cases run one command that writes 16 MiB to stderr, with and without reading it back.
// main starts the process layer before the benchmarks that use it, then checks the ratios by
// benchmark name. The large heap is process-wide state: once a benchmark has touched it, every
// later one runs with it.
extern char** environ;

namespace {

using kestrava::Command;
using kestrava::Stdio;

constexpr std::size_t kBigHeap = std::size_t{1} << 30;
// Both the number of bytes the child writes and the size that the captured output must match.
constexpr std::size_t kOutput = std::size_t{16} << 20;
constexpr auto kLimit = std::chrono::seconds(60);

// One GiB of heap, every page touched; kept for the rest of the run.
void touch_big_heap() {
    static std::unique_ptr<char[]> heap;
    // The library may call a benchmark function several times while it looks for an iteration
    // count; later calls find the heap in place.
    if (heap) return;
    heap.reset(new char[kBigHeap]);
    // Fresh memory from the kernel has no page behind it until it is written. The write makes the
    // pages resident and fills the page tables that these runs are about.
    std::memset(heap.get(), 1, kBigHeap);
    benchmark::DoNotOptimize(heap.get());
}

void posix_spawn_true(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        // The wait below is inside the timed loop too, so this floor covers the child's whole
        // life, as spawn_true does.
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

void spawn_true(benchmark::State& state) {
    const Command command{.program = "/bin/true"};
    for (auto _ : state) {
        auto child = kestrava::spawn(command);
        // A child that could not be started or waited for ends the benchmark with an error, so a
        // failure cannot pass as a fast run.
        if (!child || !child->wait()) {
            state.SkipWithError("spawn failed");
            return;
        }
    }
}

void BM_PosixSpawnTrue(benchmark::State& state) { posix_spawn_true(state); }
void BM_SpawnTrue(benchmark::State& state) { spawn_true(state); }

void BM_RunWithTimeoutTrue(benchmark::State& state) {
    const Command command{.program = "/bin/true"};
    for (auto _ : state) {
        if (!kestrava::run_with_timeout(command, kLimit)) {
            state.SkipWithError("run_with_timeout failed");
            return;
        }
    }
}

// exec replaces the shell with head, so there is one child and not a shell waiting for another.
// head copies 16777216 zero bytes to its stdout, which is redirected to stderr.
Command write_stderr() {
    return Command{.program = "/bin/sh",
                   .args = {"-c", "exec head -c " + std::to_string(kOutput) + " /dev/zero >&2"}};
}

// A /proc/self/status figure in KiB.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon keeps a short name from matching a longer field. A line such as "VmRSS: 5120 kB"
    // gives 5120, because stol skips the blanks and stops at the unit; a missing field gives -1.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

void BM_StderrToNull16MiB(benchmark::State& state) {
    const Command command = write_stderr();
    for (auto _ : state) {
        auto child = kestrava::spawn(command);
        if (!child || !child->wait()) {
            state.SkipWithError("spawn failed");
            return;
        }
    }
}

void BM_StderrToPipe16MiB(benchmark::State& state) {
    const Command command = write_stderr();
    for (auto _ : state) {
        auto output = kestrava::run_with_timeout(command, kLimit);
        // The size must match exactly, or a capture that lost output would look faster than it is.
        if (!output || output->err.size() != kOutput) {
            state.SkipWithError("run_with_timeout failed");
            return;
        }
    }
    // Peak memory of one more call: the high-water mark is reset first.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    {
        auto output = kestrava::run_with_timeout(command, kLimit);
        benchmark::DoNotOptimize(output);
    }
    // The output is already freed here, but the high-water mark still holds the most that was
    // resident during the call.
    const long peak = status_kib("VmHWM");
    // KiB to bytes, then divided by the output size: a growth of 24576 KiB gives 1.5.
    const double growth = static_cast<double>(peak - before) * 1024.0 / kOutput;
    state.counters["peak_growth_per_output"] = growth;
    static bool printed = false;
    // exchange returns the old value, so the line is printed on the first call and skipped when
    // the library calls the function again. The counter is set each time.
    if (std::exchange(printed, true)) return;
    std::printf("run_with_timeout of %zu MiB: peak memory growth %.2fx the output (limit 2.00x)\n",
                kOutput >> 20, growth);
}

void BM_PosixSpawnTrueBigHeap(benchmark::State& state) {
    // Before the timed loop, so filling the heap is not part of the figure.
    touch_big_heap();
    posix_spawn_true(state);
}

void BM_SpawnTrueBigHeap(benchmark::State& state) {
    touch_big_heap();
    spawn_true(state);
}

// The big-heap runs come last: the heap stays once touched.
BENCHMARK(BM_PosixSpawnTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);
// The work happens in the child, so the CPU time of this thread would miss most of it; wall time
// is used. This also adds "/real_time" to the benchmark's name.
BENCHMARK(BM_SpawnTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunWithTimeoutTrue)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StderrToNull16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StderrToPipe16MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixSpawnTrueBigHeap)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnTrueBigHeap)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    kestrava::start_process_layer();
    using kestrava::bench::RatioCheck;
    // The names must match the registered ones with their suffix.
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {
            RatioCheck{"spawn_vs_posix_spawn", "BM_SpawnTrue/real_time",
                       "BM_PosixSpawnTrue/real_time", 2.0},
            RatioCheck{"spawn_vs_posix_spawn_1GiB_heap", "BM_SpawnTrueBigHeap/real_time",
                       "BM_PosixSpawnTrueBigHeap/real_time", 3.0},
            RatioCheck{"run_with_timeout_vs_posix_spawn", "BM_RunWithTimeoutTrue/real_time",
                       "BM_PosixSpawnTrue/real_time", 1.0, 500'000.0},
            RatioCheck{"stderr_16MiB_pipe_vs_null", "BM_StderrToPipe16MiB/real_time",
                       "BM_StderrToNull16MiB/real_time", 1.5},
        });
}
