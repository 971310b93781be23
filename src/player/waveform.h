// The waveform of an open file: FFmpeg decodes its first audio track to 8 kHz
// mono, and a reader thread turns each 50 ms into one peak level (0..1) that the
// page reads while the list grows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

namespace kestrava {

// The peak of a block of s16le samples (an odd last byte ignored): the largest
// magnitude / 32768, so -32768 gives 1.0.
float block_peak(std::span<const std::uint8_t> bytes);

class WaveformJob {
   public:
    // A finished, empty job.
    WaveformJob();
    // Starts FFmpeg and its reader; a finished empty job without sound or when
    // FFmpeg cannot start.
    static WaveformJob start(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                             bool has_audio);
    ~WaveformJob();  // stop()
    WaveformJob(WaveformJob&&) noexcept;
    WaveformJob& operator=(WaveformJob&&) noexcept;
    WaveformJob(const WaveformJob&) = delete;
    WaveformJob& operator=(const WaveformJob&) = delete;

    // Ends the FFmpeg if it still runs (never waits on it); the levels read so
    // far stay, and the reader sets done shortly after.
    void stop();

    // Calls fn with the levels under the job's lock.
    void read(const std::function<void(std::span<const float>)>& fn) const;
    // True once no more levels will come.
    bool done() const;

    struct Shared;

   private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrava
