/*
 * Measures decoded audio by cutting mono samples into back-to-back windows and turning each
 * window's amplitude into decibels, where a full-scale sine reads 0 dB. Single-frequency
 * measurements share one Hann-weighted Goertzel filter; the broadband one uses RMS, scaled so that
 * a pure sine reads about the same both ways. Samples come from an ffmpeg child process and stream
 * properties from ffprobe, both captured as output text or bytes. Nothing is kept between calls.
 */
#include "audio_capture/tone_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

#include "notify_pulse/pulse_server.h"

namespace kestrava::test {

namespace {

constexpr std::size_t kWindow = 2400;  // 50 ms

// Amplitude of `frequency` in one Hann-windowed window.
double window_amplitude(const float* samples, double frequency) {
    // The phase step comes straight from the frequency, so it need not be a multiple of the 20 Hz
    // bin spacing (48000 / 2400).
    const double w = 2 * std::numbers::pi * frequency / kMeterRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t k = 0; k < kWindow; ++k) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) /
                                                 static_cast<double>(kWindow - 1));
        const double s0 = hann * samples[k] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0);
    // The Hann weights sum to about N/2 and a real sine puts half its amplitude at the positive
    // frequency, so the magnitude is A * N / 4; multiplying by 4 / N gives A back.
    return 4 * std::sqrt(power) / static_cast<double>(kWindow);  // Hann: gain 1/2
}

// The floor keeps log10 away from zero: silence reads -200 dB, amplitude 0.5 about -6 dB.
double to_db(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-10)); }

// One field of each audio stream, in order. An MPEG-TS lists its streams twice
// (under its program too), so each stream index counts once.
std::vector<std::string> probe_audio(const std::filesystem::path& media, const char* entry) {
    std::string out;
    // With p=0 the rows carry no section name, so each begins with the stream index, which the
    // loop below uses as its key.
    run_program({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                 std::string("stream=index,") + entry, "-of", "csv=p=0", media.string()},
                &out);
    std::vector<std::string> lines;
    std::set<std::string> seen;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        // For "1,stereo" the key is "1" and the value "stereo"; a later row with key "1" is
        // dropped.
        if (seen.insert(line.substr(0, comma)).second) lines.push_back(line.substr(comma + 1));
    }
    return lines;
}

}  // namespace

std::vector<float> decode_track(const std::string& media, unsigned track,
                                const std::string& filter) {
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v",   "quiet",
                                  "-i",     media,      "-map", "0:a:" + std::to_string(track)};
    // Placed after the input, the filter applies to the output and runs before the mono downmix,
    // so it can still pick out single channels.
    if (!filter.empty()) args.insert(args.end(), {"-af", filter});
    args.insert(args.end(), {"-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    std::string bytes;
    if (run_program(args, &bytes) != 0) return {};
    // Integer division drops trailing bytes that don't fill a float.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<double> window_levels(const std::vector<float>& samples, double frequency) {
    std::vector<double> levels;
    // A tail shorter than a window is ignored: 5000 samples give windows at 0 and 2400, and the
    // last 200 are skipped.
    for (std::size_t first = 0; first + kWindow <= samples.size(); first += kWindow) {
        levels.push_back(to_db(window_amplitude(samples.data() + first, frequency)));
    }
    return levels;
}

std::vector<double> rms_levels(const std::vector<float>& samples, std::size_t window) {
    std::vector<double> levels;
    // A zero window would never advance the loop.
    if (window == 0) return levels;
    for (std::size_t first = 0; first + window <= samples.size(); first += window) {
        double power = 0;
        for (std::size_t k = first; k < first + window; ++k) {
            power += static_cast<double>(samples[k]) * samples[k];
        }
        // A sine's mean square is A * A / 2, so doubling it before the root yields A.
        levels.push_back(to_db(std::sqrt(2 * power / static_cast<double>(window))));
    }
    return levels;
}

double tone_level(const std::vector<float>& samples, double frequency) {
    double total = 0;
    std::size_t windows = 0;
    for (std::size_t first = 0; first + kWindow <= samples.size(); first += kWindow) {
        const double a = window_amplitude(samples.data() + first, frequency);
        // Averages power, not decibels: a tone of 0.5 in half the windows reads about -9 dB, not
        // -6.
        total += a * a;
        ++windows;
    }
    // The same value as the floor in to_db, so input shorter than one window reads as silence.
    if (windows == 0) return -200;
    return to_db(std::sqrt(total / static_cast<double>(windows)));
}

std::vector<ToneSpan> tone_spans(const std::vector<float>& samples, double frequency,
                                 double threshold) {
    const std::vector<double> levels = window_levels(samples, frequency);
    const double step = static_cast<double>(kWindow) / kMeterRate;
    std::vector<ToneSpan> spans;
    bool in_span = false;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const bool on = levels[i] >= threshold;
        if (on && !in_span) spans.push_back({static_cast<double>(i) * step, 0});
        // Extends the open span to this window's end, replacing the placeholder 0. Windows 2 to 4
        // give 0.10 to 0.25 s; one window below the threshold splits a span.
        if (on) spans.back().end = static_cast<double>(i + 1) * step;
        in_span = on;
    }
    return spans;
}

std::vector<unsigned> track_channels(const std::filesystem::path& media) {
    std::vector<unsigned> out;
    for (const std::string& line : probe_audio(media, "channels")) {
        // Text that isn't a number becomes 0 and keeps its place in the list.
        out.push_back(static_cast<unsigned>(std::strtoul(line.c_str(), nullptr, 10)));
    }
    return out;
}

std::vector<std::string> track_layouts(const std::filesystem::path& media) {
    return probe_audio(media, "channel_layout");
}

void write_tone_file(const std::filesystem::path& file, double seconds,
                     const std::vector<double>& channel_frequencies) {
    const std::size_t frames = static_cast<std::size_t>(seconds * kMeterRate);
    const std::size_t n = channel_frequencies.size();
    std::vector<float> samples(frames * n);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            const double f = channel_frequencies[c];
            // Channels are interleaved, frame by frame.
            samples[i * n + c] =
                f > 0 ? static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f *
                                                          static_cast<double>(i) / kMeterRate))
                      : 0.0f;
        }
    }
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

}  // namespace kestrava::test
