// Notification tones: what play_sound costs its caller, against starting an empty
// thread, and how long a tone takes to its first written samples, against the
// simple PulseAudio client opening a stream and writing once.
#include "notify/tones.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notify/notify.h"
#include "platform/audio_output.h"
#include "support/ratio.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// With 100 samples p99 picks element 98, the second largest, so a single outlier does not decide
// the result. The batch of 60 also gives the second largest, element 58.
constexpr int kBatch = 100;
// With a server each tone plays about half a second before the next call.
constexpr int kServerBatch = 60;

// The 99th percentile of a batch, in seconds.
double p99(std::vector<double> samples) {
    // The vector is a copy, so the caller's order is untouched. It must not be empty, or size() -
    // 1 wraps around.
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(0.99 * static_cast<double>(samples.size() - 1));
    return samples[at];
}

// Sends stderr (the tone's log line) to /dev/null while it lives.
class QuietStderr {
   public:
    // Keeps the original stderr reachable under another number, so the destructor can put it back.
    QuietStderr() : saved_(dup(2)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // dup2 makes descriptor 2 a second reference to /dev/null, which leaves the opened one
        // spare.
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        dup2(saved_, 2);
        close(saved_);
    }
    // Copies would share one saved descriptor and close it twice.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

   private:
    int saved_;
};

// Points PULSE_SERVER at a socket that does not exist while it lives.
class NoSoundServer {
   public:
    NoSoundServer() {
        // The value is copied into a string because the pointer from getenv may become invalid
        // once setenv changes the variable.
        if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
        // The final 1 makes setenv replace an existing value; with 0 a server already named in the
        // environment would stay in use.
        setenv("PULSE_SERVER", "unix:/nonexistent/kestrava-bench", 1);
    }
    ~NoSoundServer() {
        // An empty old_ stands both for a variable that was unset and for one set to nothing;
        // either way it ends up unset.
        if (old_.empty()) {
            unsetenv("PULSE_SERVER");
        } else {
            setenv("PULSE_SERVER", old_.c_str(), 1);
        }
    }
    NoSoundServer(const NoSoundServer&) = delete;
    NoSoundServer& operator=(const NoSoundServer&) = delete;

   private:
    std::string old_;
};

// Polls every millisecond until fewer than the given number of tones are in flight. An argument of
// 1 therefore waits for complete silence, while 0 would wait forever because the count is
// unsigned.
void wait_below(unsigned tones) {
    while (kestrava::tones_in_flight() >= tones) std::this_thread::sleep_for(1ms);
}

// Opens a real playback stream rather than merely looking for a socket, so a server that refuses
// the format counts as absent too. The null server name selects the default one, which follows
// PULSE_SERVER.
bool sound_server_answers() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "Kestrava", PA_STREAM_PLAYBACK, nullptr, "probe", &spec,
                                 nullptr, nullptr, &error);
    if (s) pa_simple_free(s);
    return s != nullptr;
}

// play_sound's caller time; each call comes when no tone plays, so none is dropped
// and none competes with another tone for the processor.
void play_sound_caller(benchmark::State& state, bool with_server) {
    // Probed before anything is changed, so a skipped run leaves the flag, stderr and the
    // environment as they were.
    if (with_server && !sound_server_answers()) {
        state.SkipWithError("no sound server");
        return;
    }
    kestrava::sounds_enabled = true;
    QuietStderr quiet;
    // Optional so that one function serves both cases: the override exists only in the run without
    // a server and is undone when the function returns.
    std::optional<NoSoundServer> none;
    if (!with_server) none.emplace();
    for (auto _ : state) {
        std::vector<double> samples;
        for (int i = 0; i < (with_server ? kServerBatch : kBatch); ++i) {
            // Stays outside the timed span, so waiting for the previous tone does not count
            // towards the call.
            wait_below(1);
            if (with_server) std::this_thread::sleep_for(20ms);  // the last tone's threads end
            const auto start = Clock::now();
            kestrava::play_sound(true);
            // Covers only the time until play_sound returns, not the playing of the tone.
            samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        state.SetIterationTime(p99(samples));
    }
    // The last tone must finish before stderr and PULSE_SERVER are restored, or it could log to
    // the real stderr or run while the environment is changing.
    wait_below(1);
}

void BM_PlaySoundCallerP99(benchmark::State& state) { play_sound_caller(state, true); }
void BM_PlaySoundCallerP99NoServer(benchmark::State& state) { play_sound_caller(state, false); }

void BM_EmptyThreadP99(benchmark::State& state) {
    // The detached threads hold a reference to this local counter, so the function may return only
    // once it is back at zero; the loop at the end waits for that.
    std::atomic<int> running{0};
    for (auto _ : state) {
        std::vector<double> samples;
        for (int i = 0; i < kBatch; ++i) {
            while (running.load() > 0) std::this_thread::sleep_for(100us);
            // Raised before the thread exists. If the thread did it, the next round could read
            // zero too early and start a second thread beside the first.
            running.fetch_add(1);
            const auto start = Clock::now();
            // Creation and detaching are both timed, while the thread's own work is just the
            // decrement.
            std::thread([&running] { running.fetch_sub(1); }).detach();
            samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        state.SetIterationTime(p99(samples));
    }
    while (running.load() > 0) std::this_thread::sleep_for(100us);
}

// A tone's way to sound: a thread, the output's open, the first fill.
void BM_ToneToFirstWrite(benchmark::State& state) {
    if (!sound_server_answers()) {
        state.SkipWithError("no sound server");
        return;
    }
    for (auto _ : state) {
        // These locals are shared by reference with a detached thread, so the iteration has to
        // wait for done before it leaves this scope.
        std::mutex mutex;
        std::condition_variable changed;
        bool first = false;
        bool done = false;
        Clock::time_point first_at;
        // Read before the thread is created, so the result includes starting the thread as well as
        // opening the output.
        const auto start = Clock::now();
        std::thread([&] {
            // Two channels at 48000 are only starting values; the format callback below overwrites
            // them with what the output reports.
            kestrava::ToneState tone{kestrava::tone_segments(true), 2, 0, 48000.0f};
            auto output = kestrava::AudioOutput::open(
                kestrava::AudioRole::Event,
                [&](std::span<float> out, unsigned, std::int64_t) {
                    {
                        std::lock_guard lock(mutex);
                        // Only the first callback sets the time, and it does so before fill_tone
                        // runs. Later callbacks leave it alone.
                        if (!first) first_at = Clock::now();
                        first = true;
                    }
                    changed.notify_all();
                    return kestrava::fill_tone(tone, 0, out);  // the end at once
                },
                [&](const kestrava::AudioFormat& format) {
                    tone.channels = static_cast<std::uint16_t>(format.channels);
                    tone.sample_rate = static_cast<float>(format.rate);
                });
            // Waits at most two seconds for the output to finish. If opening failed, this is
            // skipped, first stays false and the benchmark reports that no callback came.
            if (output) (*output)->wait_finished(Clock::now() + 2s);
            // The notification is sent with the lock held: the waiter cannot return from wait, and
            // so cannot destroy the condition variable, until this scope releases it.
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        }).detach();
        std::unique_lock lock(mutex);
        // The callback also notifies, so waking up proves nothing by itself; the predicate keeps
        // waiting until done is set, and returns at once if that has already happened.
        changed.wait(lock, [&] { return done; });
        if (!first) {
            state.SkipWithError("no write callback");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(first_at - start).count());
    }
}

void BM_SimpleOpenAndFirstWrite(benchmark::State& state) {
    if (!sound_server_answers()) {
        state.SkipWithError("no sound server");
        return;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    // A field of -1 leaves the choice to the server. Only tlength is fixed: 30 ms of two float
    // channels at 48000 Hz is 0.03 * 384000 = 11520 bytes.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(30000, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // 480 frames of two samples make 960 floats, or 3840 bytes, a third of the requested buffer
    // length.
    std::vector<float> silence(48000 / 100 * 2, 0.0f);  // 10 ms
    for (auto _ : state) {
        const auto start = Clock::now();
        int error = 0;
        pa_simple* s = pa_simple_new(nullptr, "Kestrava", PA_STREAM_PLAYBACK, nullptr, "bench",
                                     &spec, nullptr, &attr, &error);
        if (!s) {
            state.SkipWithError("pa_simple_new failed");
            break;
        }
        pa_simple_write(s, silence.data(), silence.size() * sizeof(float), &error);
        // Taken before the stream is freed, so closing it is not part of the time.
        const auto written = Clock::now();
        pa_simple_free(s);
        state.SetIterationTime(std::chrono::duration<double>(written - start).count());
    }
}

}  // namespace

// One batch is enough here: 60 tones of about half a second already take around 30 seconds.
BENCHMARK(BM_PlaySoundCallerP99)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaySoundCallerP99NoServer)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyThreadP99)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
// Each of the 30 iterations yields one sample, so this result and its PulseAudio floor are means
// rather than percentiles.
BENCHMARK(BM_ToneToFirstWrite)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimpleOpenAndFirstWrite)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    using kestrava::bench::RatioCheck;
    // The names must repeat the registrations above exactly, with their iteration counts. Both
    // play_sound entries are measured against the same empty thread result.
    return kestrava::bench::run_with_ratios(
        argc, argv,
        {
            RatioCheck{"play_sound_p99_vs_empty_thread",
                       "BM_PlaySoundCallerP99/iterations:1/manual_time",
                       "BM_EmptyThreadP99/iterations:5/manual_time", 1.5},
            RatioCheck{"play_sound_p99_no_server_vs_empty_thread",
                       "BM_PlaySoundCallerP99NoServer/iterations:5/manual_time",
                       "BM_EmptyThreadP99/iterations:5/manual_time", 1.5},
            RatioCheck{"tone_to_first_write_vs_pa_simple",
                       "BM_ToneToFirstWrite/iterations:30/manual_time",
                       "BM_SimpleOpenAndFirstWrite/iterations:30/manual_time", 1.5},
        });
}
