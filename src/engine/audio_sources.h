// The capture's sound sources: the game sound (the whole system's sound, one
// application's sound, or silence), the microphone's sample queue and the open
// streams that keep them running, plus the process-wide fault flag the sources
// raise when one of them breaks; and the input devices the settings can name.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/block_channel.h"
#include "engine/settings.h"

namespace kestrava {

// Raised when a sound source breaks (device gone, stream failed, a source far
// behind real time, a full channel, drift beyond repair); the capture start clears
// it and the health check restarts the capture on it.
extern std::atomic<bool> audio_fault;

// An open sound stream; dropping the last handle stops it.
using AudioStream = std::shared_ptr<void>;

// The microphone's mono samples, filled by its stream and read by the pump.
struct MicQueue {
    std::mutex mutex;
    std::deque<float> samples;
};

// One input device the settings can choose.
struct AudioDevice {
    std::string key;   // "pulse:" + the source's name
    std::string name;  // what the server calls it
};

struct MicInput {
    std::vector<AudioStream> audio_streams;  // the open microphone stream, or none
    std::shared_ptr<MicQueue> mic_queue;     // present exactly when a microphone runs
    std::uint32_t mic_rate = 0;
    std::string mic_problem;  // why it did not open; empty when off or not found
};

struct AudioSources {
    std::shared_ptr<GameChannel> game_rx;  // game sound, paced to real time
    // The microphone stream first, then the loopback or what keeps the application's.
    std::vector<AudioStream> audio_streams;
    std::string mic_problem;  // why the microphone is not open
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

// Opens the microphone the settings name; never fails (see mic_problem).
MicInput open_microphone(const Settings& settings);

// The device key of the input device the key names (the server's default input
// for an empty key; a monitor there counts as none); none when there is no such
// device or no server.
std::optional<std::string> find_audio_device(const std::string& key);
// The same with the device's name.
std::optional<AudioDevice> find_audio_device_record(const std::string& key);

// The real input devices, in the server's order; empty without a server.
std::vector<AudioDevice> list_audio_devices();

// "pulse:" + the default output device when it exists; none otherwise.
std::optional<std::string> default_output_key();

// The microphone's share of a channel: at most 5 s of samples at `rate`.
void queue_mic_samples(MicQueue& queue, std::span<const float> samples, unsigned channels,
                       std::uint32_t rate);

}  // namespace kestrava
