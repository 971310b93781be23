// Notification tones: the two synthesized sequences (a rising chime for success,
// two low beeps for failure), the per-sample generator, and the tone threads that
// play them on the default sound output, at most four at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrava {

struct ToneSegment {
    float frequency = 0.0f;  // Hz; 0 is silence
    float duration = 0.0f;   // seconds
};

// The fixed sequence of a success (880 Hz 0.08 s, 1320 Hz 0.14 s) or failure tone
// (330 Hz 0.12 s, silence 0.06 s, 330 Hz 0.16 s).
std::span<const ToneSegment> tone_segments(bool success);

// Length of the sequence in milliseconds: 220 or 340.
std::uint32_t tone_length_ms(bool success);

// Frames a tone stream gets: the sequence plus 0.2 s of silence, rounded up,
// computed in integers: ceil((length_ms + 200) * rate / 1000).
std::uint64_t tone_frame_count(bool success, std::uint32_t rate);

// The generator's own state; lives as long as the output stream.
struct ToneState {
    std::span<const ToneSegment> segments;
    std::uint16_t channels = 1;
    std::uint64_t frame = 0;  // index of the next frame
    float sample_rate = 48000.0f;
};

// Fills the whole buffer, frame by frame, the same value in every channel of a
// frame (a buffer may end inside a frame). Past the sequence it writes silence.
// Allocates nothing and never blocks.
void tone_sample(ToneState& state, std::span<float> out);

// An output fill over tone_sample that stops after total_frames frames: writes
// whole frames into out and returns how many; fewer than fit means the end.
std::size_t fill_tone(ToneState& state, std::uint64_t total_frames, std::span<float> out);

// Plays one tone on its own output stream and returns once the stream has
// drained, or after the stream's time (frames / rate) plus 1 s. Every failure
// ends it silently.
void tone_thread(bool success);

// Starts a detached thread running tone_thread unless four tones are already
// playing. A thread that cannot be started drops the tone with one stderr line.
// Returns whether the tone was started.
bool start_tone(bool success);

// Tones started and not yet ended.
unsigned tones_in_flight();

}  // namespace kestrava
