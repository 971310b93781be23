// Scenario of a capture recording the system sound while the sound output changes:
// a new default output, the default output removed, and every output gone then one
// back each lead to the right restart, and the new ring holds the new output's tone.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>
#include <utility>

#include "engine/ring_segments.h"
#include "scenario.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kRate = 48000;

// The amplitude of one frequency in mono samples (Goertzel).
double tone_amplitude(const std::vector<float>& samples, double frequency) {
    if (samples.empty()) return 0;
    const double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
    double s1 = 0;
    double s2 = 0;
    for (const float x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// The sound track of a segment as mono float samples at 48 kHz; empty when FFmpeg fails.
std::vector<float> decode_sound(const fs::path& segment, const fs::path& raw) {
    std::string output;
    const int code =
        run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", segment.string(),
                     "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", raw.string()},
                    &output);
    if (code != 0) {
        ADD_FAILURE() << "ffmpeg could not decode " << segment << ": " << output;
        return {};
    }
    const std::string bytes = read_bytes(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

struct Tones {
    double low = 0;   // 440 Hz
    double high = 0;  // 880 Hz
};

class SoundOutput : public Scenario {
   protected:
    bool pactl(const std::vector<std::string>& args, std::string* out = nullptr) {
        bool ok = false;
        const std::string text = desktop_->pulse()->pactl(args, &ok);
        if (out) *out = text;
        EXPECT_TRUE(ok) << "pactl failed";
        return ok;
    }

    // The first line of a pactl answer (a module's index).
    static std::string first_line(const std::string& text) {
        return text.substr(0, text.find_first_of("\r\n"));
    }

    // The newest tone stream (indices only grow); empty when there is none.
    std::string newest_tone() {
        std::string inputs;
        if (!pactl({"list", "short", "sink-inputs"}, &inputs)) return {};
        std::string newest;
        std::istringstream lines(inputs);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("module-sine") != std::string::npos) {
                newest = line.substr(0, line.find('\t'));
            }
        }
        return newest;
    }

    // Tone `frequency` played into sink `name` and held there: a sine module's own
    // stream follows the default sink, and a stream moved to a sink other than the
    // default stays there, so the tone starts on `other`, made the default, and is
    // moved over. Returns the tone's module.
    std::string add_tone(const std::string& name, const std::string& other, int frequency) {
        std::string module;
        if (!pactl({"set-default-sink", other}) ||
            !pactl({"load-module", "module-sine", "sink=" + other,
                    "frequency=" + std::to_string(frequency)},
                   &module)) {
            return {};
        }
        const std::string input = newest_tone();
        if (input.empty() || !pactl({"move-sink-input", input, name})) return {};
        return first_line(module);
    }

    std::string add_sink(const std::string& name) {
        std::string module;
        pactl({"load-module", "module-null-sink", "sink_name=" + name}, &module);
        return first_line(module);
    }

    std::optional<std::string> out_device() {
        auto capture = engine_->capture.lock();
        if (!*capture) return std::nullopt;
        return (*capture)->out_device_name;
    }

    // The tones in complete segment `index` of `ring` (0: the first), once the ring has it.
    std::optional<Tones> complete_segment_tones(const fs::path& ring, std::size_t index = 0) {
        std::vector<RingSegment> segments;
        if (!wait_until(
                [&] {
                    // By name: the file just opened can carry the same time as the one
                    // just closed, and the first one is complete once a second exists.
                    segments = list_ring_segments(ring);
                    std::sort(segments.begin(), segments.end(),
                              [](const RingSegment& a, const RingSegment& b) {
                                  return a.path.filename() < b.path.filename();
                              });
                    return segments.size() >= index + 2 &&
                           segments[index].size > kSmallSegmentBytes;
                },
                seconds(12 + 5 * index))) {
            std::string names;
            std::error_code ec;
            for (const fs::directory_entry& e : fs::directory_iterator(ring, ec)) {
                names += e.path().filename().string() + " ";
            }
            for (const RingSegment& seg : segments) {
                names += fmt::format("[{} {}] ", seg.path.filename().string(), seg.size);
            }
            ADD_FAILURE() << "no complete segment in " << ring << ": " << names << status(*engine_);
            return std::nullopt;
        }
        const std::vector<float> samples =
            decode_sound(segments[index].path, scratch_ / "sound.f32");
        if (samples.size() < static_cast<std::size_t>(kRate)) {
            ADD_FAILURE() << "under a second of sound in " << segments[index].path;
            return std::nullopt;
        }
        return Tones{tone_amplitude(samples, 440), tone_amplitude(samples, 880)};
    }
};

// A tone is there when clearly audible, and absent when far under the other one.
constexpr double kHeard = 0.01;

TEST_F(SoundOutput, RestartsOnTheOutputInForce) {
    ASSERT_TRUE(start({}, [](Settings& s) { s.system_audio = true; }));
    ASSERT_TRUE(pactl({"unload-module", "module-null-sink"}));
    ASSERT_FALSE(add_sink("sink_a").empty());
    const std::string sink_b = add_sink("sink_b");
    ASSERT_FALSE(sink_b.empty());
    ASSERT_FALSE(add_tone("sink_a", "sink_b", 440).empty());
    const std::string tone_b = add_tone("sink_b", "sink_a", 880);
    ASSERT_FALSE(tone_b.empty());
    ASSERT_TRUE(pactl({"set-default-sink", "sink_a"}));

    const std::optional<LiveCapture> on_a = start_capture();
    ASSERT_TRUE(on_a) << status(*engine_);
    ASSERT_EQ(out_device(), "pulse:sink_a");

    // A new default output: a restart on it, with its tone and not the old one.
    ASSERT_TRUE(pactl({"set-default-sink", "sink_b"}));
    const std::optional<LiveCapture> on_b = wait_new_capture(on_a->ring, milliseconds(2500));
    ASSERT_TRUE(on_b) << "no restart on the new default output: " << status(*engine_);
    EXPECT_EQ(out_device(), "pulse:sink_b");
    EXPECT_FALSE(process_running(on_a->pid));
    expect_clean_processes();
    const std::optional<Tones> b_tones = complete_segment_tones(on_b->ring);
    ASSERT_TRUE(b_tones);
    EXPECT_GT(b_tones->high, kHeard) << "no 880 Hz in the new ring";
    EXPECT_LT(b_tones->low, b_tones->high / 20) << "440 Hz in the new ring";
    expect_clean_processes();

    // The default output removed (its tone first, which would move to the other
    // output): a restart on the output taking its place.
    ASSERT_TRUE(pactl({"unload-module", tone_b}));
    ASSERT_TRUE(pactl({"unload-module", sink_b}));
    const std::optional<LiveCapture> back_on_a = wait_new_capture(on_b->ring, milliseconds(2500));
    ASSERT_TRUE(back_on_a) << "no restart after the default output went: " << status(*engine_);
    EXPECT_EQ(out_device(), "pulse:sink_a");
    const std::optional<Tones> a_tones = complete_segment_tones(back_on_a->ring);
    ASSERT_TRUE(a_tones);
    EXPECT_GT(a_tones->low, kHeard) << "no 440 Hz after the return to the first output";
    EXPECT_LT(a_tones->high, a_tones->low / 20) << "880 Hz after the output went";
    expect_clean_processes();

    // No output at all: a capture goes on, silent (the lost output's stream may give one
    // restart); an output loaded: a restart on it, with its sound.
    // Three restarts in five minutes are all the limiter allows: five minutes pass.
    *offsets_.mono_ns += std::chrono::nanoseconds(seconds(300)).count();
    ASSERT_TRUE(pactl({"unload-module", "module-null-sink"}));
    std::optional<LiveCapture> silent;
    const auto steady_silence = [&] {
        silent = live();
        if (!silent || !process_running(silent->pid)) return false;
        const fs::path ring = silent->ring;
        return !wait_until(
            [&] {
                const std::optional<LiveCapture> now = live();
                return !now || now->ring != ring || !process_running(now->pid);
            },
            seconds(4));
    };
    ASSERT_TRUE(wait_until(steady_silence, seconds(12)))
        << "no steady capture without an output: " << status(*engine_);
    EXPECT_NE(out_device(), "pulse:sink_a");
    expect_clean_processes();

    ASSERT_FALSE(add_sink("sink_c").empty());
    ASSERT_TRUE(pactl({"load-module", "module-sine", "sink=sink_c", "frequency=440"}));
    const std::optional<LiveCapture> on_c = wait_new_capture(silent->ring, milliseconds(2500));
    ASSERT_TRUE(on_c) << "no restart once an output was back: " << status(*engine_);
    EXPECT_EQ(out_device(), "pulse:sink_c");
    // The sine source was loaded a moment before the restart it caused, and a busy server
    // can start it late: the second segment is wholly after both.
    const std::optional<Tones> c_tones = complete_segment_tones(on_c->ring, 1);
    ASSERT_TRUE(c_tones);
    EXPECT_GT(c_tones->low, kHeard) << "no sound from the output that came back";
    expect_clean_processes();
}

}  // namespace
}  // namespace kestrava::test
