// One playback stream on the default PulseAudio sink, on the process's one sound
// server connection: 32-bit float samples at the sink's own rate and channel count
// (the server converts to the device's format), a buffer of about 30 ms, fed from
// a fill callback on the sound thread. Tones use the sink's channel map; video
// sound uses the WAVEEX order (front left, front right, ...) and timing updates
// for its latency. Streams follow the default sink when it changes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kestrava {

// What the stream carries; the sound server shows it and may route by it.
enum class AudioRole : std::uint8_t {
    Event,  // notification tones
    Video,  // the player's sound
};

struct AudioFormat {
    std::uint32_t rate = 0;      // frames per second
    std::uint32_t channels = 0;  // samples per frame, interleaved
};

// Fills out (a whole number of frames of `channels` interleaved samples) and
// returns the frames written; fewer than fit means the end of the sound.
// `latency_ns` is how long a frame written now takes to be heard (0 while the
// server has given no timing yet). Runs on the sound thread with the stream's lock
// held: it must not allocate or block.
using AudioFill =
    std::function<std::size_t(std::span<float> out, unsigned channels, std::int64_t latency_ns)>;

// Told the stream's format once the sink is known, on the opening thread, before
// the first fill.
using AudioFormatReady = std::function<void(const AudioFormat&)>;

class AudioOutput {
   public:
    // Connects to the sound server, finds the default sink and starts a stream
    // on it. The whole open has 2 s; a server that does not answer in time, no
    // server and no default sink are errors.
    static std::expected<std::unique_ptr<AudioOutput>, std::string> open(
        AudioRole role, AudioFill fill, AudioFormatReady format_ready = {});

    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    const AudioFormat& format() const { return format_; }

    // Waits until the sound the fill gave has been played out (after its end),
    // or the stream failed, or the deadline passed. True when it played out.
    bool wait_finished(std::chrono::steady_clock::time_point deadline);

    // Stops the stream at once, whatever it still holds, and disconnects.
    // Idempotent; the destructor calls it.
    void close();

    struct Loop;  // the sound thread's side

   private:
    AudioOutput() = default;

    std::unique_ptr<Loop> loop_;
    AudioFormat format_;
};

}  // namespace kestrava
