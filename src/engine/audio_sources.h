// The capture's sound sources: the game sound (the whole system's sound, one
// application's sound, or silence), the microphone's sample queue and the open
// streams that keep them running, plus the process-wide fault flag the sources
// raise when one of them breaks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace kestrava {

// Raised when a sound source breaks (device gone, stream invalidated, a source far
// behind real time, drift beyond repair); the capture start clears it and the
// health check restarts the capture on it.
extern std::atomic<bool> audio_fault;

// An open sound stream; dropping the last handle stops it.
using AudioStream = std::shared_ptr<void>;

// A block of interleaved 32-bit float game samples.
using GameBlock = std::vector<float>;

// The channel that carries game blocks from a source to the pump. Either side may
// close it; a receive on a closed, drained channel gives nothing.
class GameChannel {
   public:
    // False when the channel is closed.
    bool send(GameBlock block);
    // Waits for the next block; none once the channel is closed and drained.
    std::optional<GameBlock> receive();
    void close();

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<GameBlock> blocks_;
    bool closed_ = false;
};

// The microphone's mono samples, filled by its stream and read by the pump.
struct MicQueue {
    std::mutex mutex;
    std::deque<float> samples;
};

struct AudioSources {
    std::shared_ptr<GameChannel> game_rx;    // game sound, paced to real time
    std::vector<AudioStream> audio_streams;  // microphone stream first, then the loopback
    std::string mic_problem;                 // why the microphone is not open
    // Device key of the output whose sound is captured, with system sound only; ""
    // when there was no output device.
    std::optional<std::string> output_device;
    std::uint32_t source_kind = 0;        // 0 system sound or silence, 1 one application's sound
    std::uint32_t app_pid = 0;            // with source_kind 1
    std::shared_ptr<MicQueue> mic_queue;  // present exactly when a microphone runs
    std::uint32_t mic_rate = 0;
    std::uint32_t game_rate = 48000;
    std::uint16_t game_channels = 2;
};

// Opens the sources the settings ask for (system sound or one application's, the
// microphone); the text of the failure otherwise.
std::expected<AudioSources, std::string> start_audio_sources(const Settings& settings);

// The device key ("pulse:<source name>") of the input device the key names (the
// default input for an empty key); none when there is no such device.
std::optional<std::string> find_audio_device(const std::string& key);

}  // namespace kestrava
