/*
 * Turns a file's sound into a growing list of peak levels in the background. WaveformJob::start
 * spawns FFmpeg and gives its output pipe to a detached reader thread, which adds one level per
 * block until the pipe ends. The job and the thread each hold the shared state, so the job can be
 * destroyed while the thread is still finishing. Stopping kills the child, which ends its output
 * and so lets the reader leave its loop and set done.
 */
#include "player/waveform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/unique_fd.h"
#include "player/pipe_fill.h"
#include "player/playback_commands.h"

namespace kestrava {

// The parts the job shares with its reader thread.
struct WaveformJob::Shared {
    // Separate from child_mutex, so stop() does not wait for a read() in progress.
    mutable std::mutex peaks_mutex;
    std::vector<float> peaks;
    // Stored with release after the last level and loaded with acquire, so whoever sees true also
    // sees the full list.
    std::atomic<bool> done{false};
    std::mutex child_mutex;
    std::optional<Child> child;  // while it may still run
};

namespace {

// 50 ms of 8 kHz mono 16-bit sound: one level.
constexpr std::size_t kBlockBytes = 8000 / 20 * 2;

void read_levels(WaveformJob::Shared& shared, int fd) {
    // 8000 / 20 = 400 samples of 2 bytes make 800 bytes.
    std::array<std::uint8_t, kBlockBytes> block{};
    for (;;) {
        const std::size_t got = fill_from_pipe(fd, block);
        // Fewer than 2 bytes hold no whole sample, so no level is added.
        if (got < 2) break;
        const float level = block_peak(std::span(block).first(got));
        {
            const std::lock_guard lock(shared.peaks_mutex);
            shared.peaks.push_back(level);
        }
        // A short block is taken as the last one; its level has already been kept.
        if (got < block.size()) break;
    }
}

// Owns its reference to the shared state and the pipe. Exceptions are caught because one leaving a
// thread ends the whole program.
void waveform_reader_thread(std::shared_ptr<WaveformJob::Shared> shared, UniqueFd pipe) {
    try {
        read_levels(*shared, pipe.get());
    } catch (...) {
        std::fputs("Волна звука: чтение прервано\n", stderr);
    }
    {
        // The child has closed its output and is ending; the spawner reaps it.
        const std::lock_guard lock(shared->child_mutex);
        shared->child.reset();
    }
    shared->done.store(true, std::memory_order_release);
}

}  // namespace

float block_peak(std::span<const std::uint8_t> bytes) {
    int largest = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
        // Widened to int before the sign change, since 32768 does not fit in 16 bits.
        largest = std::max(largest, sample < 0 ? -static_cast<int>(sample) : sample);
    }
    return static_cast<float>(largest) / 32768.0f;
}

WaveformJob::WaveformJob() : shared_(std::make_shared<Shared>()) {
    // No reader exists yet, so done() must not promise further levels.
    shared_->done.store(true, std::memory_order_release);
}

WaveformJob WaveformJob::start(const std::filesystem::path& ffmpeg,
                               const std::filesystem::path& file, bool has_audio) {
    WaveformJob job;
    if (!has_audio) return job;
    auto child = spawn(Command{.program = ffmpeg,
                               .args = waveform_args(file),
                               .in = Stdio::Null,
                               .out = Stdio::Pipe,
                               .err = Stdio::Null});
    if (!child) return job;
    UniqueFd pipe = child->take_stdout();
    Shared& shared = *job.shared_;
    // Must come before the thread starts, or it could overwrite the reader's final true.
    shared.done.store(false, std::memory_order_relaxed);
    shared.child = std::move(*child);
    try {
        std::thread(waveform_reader_thread, job.shared_, std::move(pipe)).detach();
    } catch (...) {
        std::fputs("Волна звука: поток чтения не запущен\n", stderr);
        // No reader will run, so the child is ended and done is set here.
        job.stop();
        shared.done.store(true, std::memory_order_release);
    }
    return job;
}

WaveformJob::~WaveformJob() { stop(); }

WaveformJob::WaveformJob(WaveformJob&& other) noexcept = default;

WaveformJob& WaveformJob::operator=(WaveformJob&& other) noexcept {
    if (this != &other) {
        // Ends the old child before its state is let go. The moved-from job keeps a null pointer,
        // which stop(), read() and done() accept.
        stop();
        shared_ = std::move(other.shared_);
    }
    return *this;
}

void WaveformJob::stop() {
    if (!shared_) return;
    const std::lock_guard lock(shared_->child_mutex);
    if (shared_->child) {
        shared_->child->kill();
        shared_->child.reset();  // the spawner reaps it
    }
}

// The reader waits while fn runs, so fn should be short. It must not call read() again, which
// would lock the same mutex twice, nor keep the span, since a later level can move the storage.
void WaveformJob::read(const std::function<void(std::span<const float>)>& fn) const {
    if (!shared_) {
        fn({});
        return;
    }
    const std::lock_guard lock(shared_->peaks_mutex);
    fn(shared_->peaks);
}

bool WaveformJob::done() const { return !shared_ || shared_->done.load(std::memory_order_acquire); }

}  // namespace kestrava
