// Loads the waveform of one file as the player does and prints how long it took
// from the start of the job to done, in seconds, and the number of levels:
//   bench_player_waveform_job <ffmpeg> <file>
// bench/player_waveform.sh runs it against FFmpeg's own time for the same decode.
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "player/waveform.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "usage: bench_player_waveform_job <ffmpeg> <file>\n");
        return 2;
    }
    kestrava::start_process_layer();
    const auto start = std::chrono::steady_clock::now();
    kestrava::WaveformJob job = kestrava::WaveformJob::start(argv[1], argv[2], true);
    while (!job.done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::size_t levels = 0;
    job.read([&](std::span<const float> peaks) { levels = peaks.size(); });
    fmt::print("{:.4f} {}\n", took.count(), levels);
    return 0;
}
