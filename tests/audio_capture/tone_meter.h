// Measurements of a capture's sound tracks: a track decoded by FFmpeg to mono
// 48 kHz floats, the level of one frequency in it (Goertzel over 50 ms windows)
// or of everything in it (RMS over windows of a chosen length),
// the spans where a tone sounds, the tracks' channel counts; and raw tone files for
// test programs to play.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrava::test {

constexpr double kMeterRate = 48000;

// Audio track `track` of the media (or "concat:a|b" of segments), through the
// optional filter, as mono floats at 48 kHz. Empty when FFmpeg failed.
std::vector<float> decode_track(const std::string& media, unsigned track,
                                const std::string& filter = "");

// Level of `frequency` in dBFS of a sine: the mean power of Hann-windowed 50 ms
// windows over all of `samples`.
double tone_level(const std::vector<float>& samples, double frequency);

// The level of `frequency` in each 50 ms window.
std::vector<double> window_levels(const std::vector<float>& samples, double frequency);

// The level (dBFS of a sine: RMS + 3 dB) of each whole window of `window` samples.
std::vector<double> rms_levels(const std::vector<float>& samples, std::size_t window);

// The stretches (in seconds) where the windows' level is at least `threshold`.
struct ToneSpan {
    double start = 0;
    double end = 0;
};
std::vector<ToneSpan> tone_spans(const std::vector<float>& samples, double frequency,
                                 double threshold);

// The channel count of each audio track, in order ("" when ffprobe failed).
std::vector<unsigned> track_channels(const std::filesystem::path& media);
// The channel layout names of the audio tracks.
std::vector<std::string> track_layouts(const std::filesystem::path& media);

// A raw float32 file of `seconds` seconds at 48 kHz with `channels` channels; each
// channel holds the sine of its frequency (0: silence) at amplitude 0.5.
void write_tone_file(const std::filesystem::path& file, double seconds,
                     const std::vector<double>& channel_frequencies);

}  // namespace kestrava::test
