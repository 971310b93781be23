#include "player/sound_run.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/pulse_capture.h"
#include "player/master_volume.h"
#include "player/sound_clock.h"

namespace kestrava {

static_assert(std::endian::native == std::endian::little,
              "the sound FFmpeg writes little-endian floats, taken as they are");

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadBytes = 16384;

// The buffer between the sample reader and the fill callback. The ring and the
// clock are made once the output tells the rate, before its first fill.
struct SoundBuffer {
    std::mutex mutex;
    std::optional<PcmRing> ring;
    std::optional<SoundClock> clock;
    std::uint32_t rate = 0;
};

// Seconds since the run's media clock started; none while it is held.
std::optional<double> seconds_since(std::int64_t start_ns) {
    if (start_ns == 0) return std::nullopt;
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
    return static_cast<double>(std::max<std::int64_t>(now_ns - start_ns, 0)) / 1e9;
}

AudioFill make_fill(std::shared_ptr<SoundBuffer> buffer, std::shared_ptr<RunShared> shared) {
    return [buffer = std::move(buffer), shared = std::move(shared)](
               std::span<float> out, unsigned channels, std::int64_t latency_ns) -> std::size_t {
        std::lock_guard lock(buffer->mutex);
        const float volume = master_volume.load(std::memory_order_relaxed);
        const bool muted = master_muted.load(std::memory_order_relaxed);
        if (buffer->clock && buffer->ring) {
            buffer->clock->fill(out, channels, *buffer->ring,
                                seconds_since(shared->clock_start_ns.load()), latency_ns,
                                muted ? 0.0f : volume);
        } else {
            std::ranges::fill(out, 0.0f);
        }
        return channels == 0 ? 0 : out.size() / channels;
    };
}

// Moves the FFmpeg's samples into the buffer until the run stops or the pipe
// ends, keeping at most about half a second ahead.
void read_samples(RunShared& shared, SoundBuffer& buffer, int pipe) {
    std::vector<std::uint8_t> bytes(kReadBytes);
    FrameAssembler samples(1);              // carries the bytes of a sample split between reads
    const std::size_t limit = buffer.rate;  // samples: half a second of stereo
    while (!shared.stop.load()) {
        std::size_t held = 0;
        {
            std::lock_guard lock(buffer.mutex);
            held = buffer.ring->size();
        }
        if (held > limit) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        const ssize_t got = ::read(pipe, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        const std::span<const float> whole =
            samples.add(bytes.data(), static_cast<std::size_t>(got));
        std::lock_guard lock(buffer.mutex);
        buffer.ring->push(whole);
    }
}

void sound_thread(const std::filesystem::path& ffmpeg, SoundStart start,
                  const std::shared_ptr<RunShared>& shared) {
    if (shared->stop.load()) return;
    auto buffer = std::make_shared<SoundBuffer>();
    auto output = AudioOutput::open(
        AudioRole::Video, make_fill(buffer, shared), [&](const AudioFormat& format) {
            std::lock_guard lock(buffer->mutex);
            buffer->rate = format.rate;
            // The reader stops adding above `rate` samples and adds at most one
            // read at a time.
            buffer->ring.emplace(format.rate + kReadBytes / sizeof(float));
            buffer->clock.emplace(SoundClockSetup{.mutes = std::move(start.mutes),
                                                  .base = start.base,
                                                  .speed = start.speed,
                                                  .rate = format.rate});
        });
    if (!output) return;  // no server, no sink or no answer: a silent run
    std::unique_ptr<AudioOutput> stream = std::move(*output);
    if (shared->stop.load()) return;  // discarded while the output opened

    start.command.rate = stream->format().rate;
    auto child = spawn(Command{.program = ffmpeg,
                               .args = sound_args(start.command),
                               .in = Stdio::Null,
                               .out = Stdio::Pipe,
                               .err = Stdio::Null});
    if (!child) return;  // closes the output
    UniqueFd pipe = child->take_stdout();
    {
        std::lock_guard lock(shared->mutex);
        if (shared->stop.load()) {
            // The run was discarded meanwhile: its stop saw neither of them.
            child->kill();
        } else {
            shared->children.push_back(std::move(*child));
            shared->output = std::move(stream);
        }
    }
    if (stream) {
        stream->close();
        return;
    }
    read_samples(*shared, *buffer, pipe.get());
}

}  // namespace

void start_sound_run(const std::filesystem::path& ffmpeg, SoundStart start,
                     std::shared_ptr<RunShared> shared) {
    try {
        std::thread([ffmpeg, start = std::move(start), shared = std::move(shared)]() mutable {
            try {
                sound_thread(ffmpeg, std::move(start), shared);
            } catch (const std::exception& e) {
                fmt::print(stderr, "kestrava: player sound ended: {}\n", e.what());
            } catch (...) {
                fmt::print(stderr, "kestrava: player sound ended\n");
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the run plays without sound.
    }
}

}  // namespace kestrava
