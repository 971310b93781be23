/*
 * Synthesizes short sine sequences and plays each on a detached thread with its own output stream.
 * start_tone reserves a place in an atomic counter before the thread exists, and the thread gives
 * it back on exit. Once the stream's format is known, the output pulls samples through fill_tone,
 * and the frame index in ToneState is the only playing position.
 */
#include "notify/tones.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <thread>

#include "platform/audio_output.h"

namespace kestrava {

namespace {

constexpr std::array<ToneSegment, 2> kSuccess{{{880.0f, 0.08f}, {1320.0f, 0.14f}}};
constexpr std::array<ToneSegment, 3> kFailure{{{330.0f, 0.12f}, {0.0f, 0.06f}, {330.0f, 0.16f}}};
constexpr std::uint32_t kTrailingSilenceMs = 200;
constexpr unsigned kMaxTones = 4;

constexpr float kAmplitude = 0.22f;
// Seconds of linear ramp at the start and end of each sounding segment; a hard edge would be heard
// as a click.
constexpr float kAttack = 0.01f;
constexpr float kRelease = 0.03f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

std::atomic<unsigned> tones_playing{0};

// Walks the segments, turning t into time within the current one, so each starts at phase zero.
// For success, t = 0.10 skips the first 0.08 s and lands 0.02 s into 1320 Hz at full envelope; t =
// 0.065 is 0.015 s before the end of the first, so the envelope is 0.5.
float sample_at(std::span<const ToneSegment> segments, float t) {
    for (const ToneSegment& segment : segments) {
        // A boundary belongs to the next segment, which keeps the remaining time above zero and
        // the envelope from going negative.
        if (segment.duration <= t) {
            t -= segment.duration;
            continue;
        }
        if (segment.frequency == 0.0f) return 0.0f;
        const float envelope = std::min({t / kAttack, (segment.duration - t) / kRelease, 1.0f});
        return std::sin(kTwoPi * segment.frequency * t) * kAmplitude * envelope;
    }
    return 0.0f;
}

void log_tone_problem(const char* what, const char* why) {
    std::fputs("kestrava: ", stderr);
    std::fputs(what, stderr);
    std::fputs(": ", stderr);
    std::fputs(why, stderr);
    std::fputs("\n", stderr);
}

// Gives the tone's slot back when its thread ends, however it ends.
struct ToneSlot {
    ToneSlot() = default;
    ToneSlot(const ToneSlot&) = delete;
    ToneSlot& operator=(const ToneSlot&) = delete;
    ~ToneSlot() { tones_playing.fetch_sub(1); }
};

}  // namespace

std::span<const ToneSegment> tone_segments(bool success) {
    if (success) return kSuccess;
    return kFailure;
}

// Has to agree with the segment tables: 80 + 140 and 120 + 60 + 160.
std::uint32_t tone_length_ms(bool success) { return success ? 220 : 340; }

std::uint64_t tone_frame_count(bool success, std::uint32_t rate) {
    // Success at 11025 Hz: 420 * 11025 = 4630500, which rounds up to 4631 frames.
    const std::uint64_t scaled =
        std::uint64_t{tone_length_ms(success) + kTrailingSilenceMs} * std::uint64_t{rate};
    return (scaled + 999) / 1000;
}

void tone_sample(ToneState& state, std::span<float> out) {
    // Zero channels count as one, otherwise the loop below would never advance.
    const std::size_t channels = std::max<std::size_t>(state.channels, 1);
    for (std::size_t i = 0; i < out.size(); i += channels) {
        const float t = static_cast<float>(state.frame) / state.sample_rate;
        ++state.frame;
        const float value = sample_at(state.segments, t);
        const std::size_t end = std::min(out.size(), i + channels);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(i),
                  out.begin() + static_cast<std::ptrdiff_t>(end), value);
    }
}

std::size_t fill_tone(ToneState& state, std::uint64_t total_frames, std::span<float> out) {
    const std::size_t channels = std::max<std::size_t>(state.channels, 1);
    // Compared first because the unsigned subtraction would wrap once the position is past the
    // end.
    const std::uint64_t left = total_frames > state.frame ? total_frames - state.frame : 0;
    const std::size_t frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size() / channels, left));
    tone_sample(state, out.first(frames * channels));
    return frames;
}

void tone_thread(bool success) {
    // state and total are captured by reference, so they are declared before the output and
    // outlive it. The format callback sets them before the stream connects, hence before the first
    // fill.
    ToneState state{tone_segments(success), 1, 0, 48000.0f};
    std::uint64_t total = 0;
    auto output = AudioOutput::open(
        AudioRole::Event,
        [&state, &total](std::span<float> out, unsigned, std::int64_t) {
            return fill_tone(state, total, out);
        },
        [&state, &total, success](const AudioFormat& format) {
            state.channels = static_cast<std::uint16_t>(format.channels);
            state.sample_rate = static_cast<float>(format.rate);
            total = tone_frame_count(success, format.rate);
        });
    if (!output) return;
    const auto rate = std::max<std::uint32_t>((*output)->format().rate, 1);
    // 20160 frames at 48000 Hz are 420000 microseconds, so the wait ends after 1.42 s at the
    // latest.
    const auto play_time = std::chrono::microseconds(total * 1'000'000 / rate);
    (*output)->wait_finished(std::chrono::steady_clock::now() + play_time +
                             std::chrono::seconds(1));
    (*output)->close();
}

bool start_tone(bool success) {
    // Adding first makes check and reservation one step, so two callers cannot both take the last
    // place. Old values 0 to 3 pass; 4 or more is undone.
    if (tones_playing.fetch_add(1) >= kMaxTones) {
        tones_playing.fetch_sub(1);
        return false;
    }
    try {
        std::thread([success] {
            ToneSlot slot;
            try {
                tone_thread(success);
            } catch (const std::exception& e) {
                log_tone_problem("tone failed", e.what());
            } catch (...) {
                std::fputs("kestrava: tone failed\n", stderr);
            }
        }).detach();
    } catch (const std::exception& e) {
        // No thread ran, so no ToneSlot will give the place back.
        tones_playing.fetch_sub(1);
        log_tone_problem("tone dropped, no thread", e.what());
        return false;
    }
    return true;
}

unsigned tones_in_flight() { return tones_playing.load(); }

}  // namespace kestrava
