/*
 * Plays float samples from a caller's fill function on the default PulseAudio sink. open blocks
 * while it finds the sink, reports its format and connects a stream; from then on the connection's
 * loop thread asks the fill for frames until it returns fewer than offered, which starts a drain.
 * Stream state and the end of the drain are published under the connection's mutex, where open and
 * wait_finished wait for them. close detaches the callbacks before freeing the Loop they point to.
 */
#include "platform/audio_output.h"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"

namespace kestrava {

namespace {

// One deadline for all of open, not a fresh allowance for each of its steps.
constexpr auto kOpenTime = std::chrono::seconds(2);
constexpr pa_usec_t kTargetLatencyUs = 30000;

const char* role_name(AudioRole role) { return role == AudioRole::Video ? "video" : "event"; }

// Not DONT_MOVE: when the default sink changes or goes, the server moves the
// stream and it keeps playing.
pa_stream_flags_t stream_flags(AudioRole role) {
    // Video asks for regular timing updates, interpolated in between, so that the latency handed
    // to its fill stays current.
    if (role == AudioRole::Video) {
        return static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    }
    return PA_STREAM_ADJUST_LATENCY;
}

const char* stream_title(AudioRole role) {
    return role == AudioRole::Video ? "Звук видео" : "Звуковой сигнал";
}

}  // namespace

// Everything the sound thread touches. Callbacks run on the connection's loop
// thread with its lock held; what other threads wait for is published under the
// connection's mutex.
struct AudioOutput::Loop {
    PulseConnection* connection = nullptr;
    // Which life of the connection the stream belongs to; once that one is no longer ready, waits
    // on this stream end.
    std::uint64_t generation = 0;
    pa_stream* stream = nullptr;
    // Set on the loop thread when the fill ends; released by close.
    pa_operation* drain = nullptr;

    AudioFill fill;
    unsigned channels = 0;
    std::size_t frame_bytes = 0;
    bool ended = false;  // the fill gave its last frames (loop thread only)

    // Guarded by the connection's mutex.
    pa_stream_state_t stream_state = PA_STREAM_UNCONNECTED;
    bool drained = false;

    bool stream_gone() const {
        return stream_state == PA_STREAM_FAILED || stream_state == PA_STREAM_TERMINATED;
    }
    // Under the connection's mutex: nothing more will come from the server.
    bool over() const { return drained || stream_gone() || !connection->ready_locked(generation); }

    void on_write(std::size_t nbytes);
};

namespace {

void on_stream_state(pa_stream* s, void* userdata) {
    auto* loop = static_cast<AudioOutput::Loop*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(s);
    loop->connection->publish([&] { loop->stream_state = state; });
}

void on_stream_write(pa_stream*, std::size_t nbytes, void* userdata) {
    static_cast<AudioOutput::Loop*>(userdata)->on_write(nbytes);
}

// How long a frame written now takes to be heard; 0 without timing data or when
// the server reports the write index behind the read index.
std::int64_t stream_latency_ns(pa_stream* stream) {
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &usec, &negative) < 0 || negative != 0) return 0;
    // Clamped before the scaling to nanoseconds, which would overflow the signed result for larger
    // values.
    constexpr auto kMaxUsec =
        static_cast<pa_usec_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    return static_cast<std::int64_t>(std::min(usec, kMaxUsec)) * 1000;
}

void on_drained(pa_stream*, int, void* userdata) {
    auto* loop = static_cast<AudioOutput::Loop*>(userdata);
    loop->connection->publish([&] { loop->drained = true; });
}

}  // namespace

// Answers the server's request for nbytes, looping because one block may cover only part of it.
// With stereo floats a frame is 8 bytes, so 4096 bytes offer 512 frames; a fill that returns 200
// gets 1600 bytes written, then the stream drains and the fill is not called again.
void AudioOutput::Loop::on_write(std::size_t nbytes) {
    while (!ended && frame_bytes > 0 && nbytes >= frame_bytes) {
        void* data = nullptr;
        // In: the size wanted. Out: the size of the block granted, which may be smaller or larger,
        // hence the minimum below.
        std::size_t size = nbytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
        const std::size_t frames = std::min(size, nbytes) / frame_bytes;
        if (frames == 0) {
            // A block that was begun must be either written or cancelled.
            pa_stream_cancel_write(stream);
            return;
        }
        std::size_t written = 0;
        // An exception must not unwind through the C library that called this. After one, written
        // is still 0, which ends the sound like a fill with nothing left.
        try {
            if (fill)
                written = fill(std::span<float>(static_cast<float*>(data), frames * channels),
                               channels, stream_latency_ns(stream));
        } catch (const std::exception& e) {
            std::fputs("kestrava: sound fill failed: ", stderr);
            std::fputs(e.what(), stderr);
            std::fputs("\n", stderr);
        } catch (...) {
            std::fputs("kestrava: sound fill failed\n", stderr);
        }
        // A fill that reports more than it was offered must not make the write run past the block.
        written = std::min(written, frames);
        if (written > 0) {
            pa_stream_write(stream, data, written * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE);
        } else {
            pa_stream_cancel_write(stream);
        }
        // Subtracts the frames offered; they equal those written whenever the loop goes on, since
        // a short fill sets ended.
        nbytes -= frames * frame_bytes;
        if (written < frames) {
            ended = true;
            drain = pa_stream_drain(stream, on_drained, this);
        }
    }
}

std::expected<std::unique_ptr<AudioOutput>, std::string> AudioOutput::open(
    AudioRole role, AudioFill fill, AudioFormatReady format_ready) {
    const auto deadline = PulseClock::now() + kOpenTime;
    const auto failed = [](const std::string& why) {
        if (why == kPulseUnreachable) {
            return std::unexpected(std::string("Звуковой сервер не ответил за 2 с"));
        }
        return std::unexpected(fmt::format("Звуковой сервер недоступен: {}", why));
    };
    PulseConnection& connection = PulseConnection::get();
    // The waits below need the loop thread to deliver the replies, so waiting on that thread would
    // block them until the deadline.
    if (connection.in_loop_thread()) {
        return std::unexpected(std::string("Не удалось запустить поток звука"));
    }
    auto ctx = connection.acquire(deadline);
    if (!ctx) return failed(ctx.error());

    // The default sink's name, then its format.
    auto server = pulse_server_info(*ctx, deadline);
    if (!server) return failed(server.error());
    if (server->default_sink.empty()) {
        return std::unexpected(std::string("Нет устройства вывода звука"));
    }
    auto sink = pulse_sink_by_name(*ctx, server->default_sink, deadline);
    if (!sink) return failed(sink.error());
    // The query can succeed and still find nothing, for instance when the sink disappeared after
    // its name was read.
    if (!*sink || (*sink)->channels == 0 || (*sink)->rate == 0) {
        return std::unexpected(std::string("Нет устройства вывода звука"));
    }

    // From here on every early return destroys this object, and its destructor closes whatever
    // stream exists.
    std::unique_ptr<AudioOutput> out(new AudioOutput);
    out->loop_ = std::make_unique<Loop>();
    Loop& loop = *out->loop_;
    loop.connection = &connection;
    loop.generation = ctx->generation;
    loop.fill = std::move(fill);

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, (*sink)->rate, (*sink)->channels};
    // Video sound is written front left, front right, then the rest; the server
    // maps by position onto the sink's own order.
    pa_channel_map map = (*sink)->map;
    if (role == AudioRole::Video) {
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    } else if (!pa_channel_map_valid(&map) || map.channels != spec.channels) {
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    out->format_ = {spec.rate, spec.channels};
    loop.channels = spec.channels;
    loop.frame_bytes = pa_frame_size(&spec);
    // Called before the stream exists, so the caller can size its state before the fill first
    // runs.
    if (format_ready) format_ready(out->format_);

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Bytes for the target latency: 30 ms at 48000 Hz stereo are 1440 frames, 11520 bytes. The
    // fields set to -1 leave the choice to the server.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);

    std::string error;
    {
        // Library calls from outside the loop thread need its lock. It also holds back the
        // callbacks until the stream pointer they use is stored.
        PulseLock guard(connection);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, role_name(role));
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, stream_title(role));
        loop.stream =
            pa_stream_new_with_proplist(ctx->context, stream_title(role), &spec, &map, props);
        pa_proplist_free(props);
        // Stays -1 when the stream could not be created, so both failures share the error path.
        int connected = -1;
        if (loop.stream) {
            // Installed before connecting, so no state change or first write request is missed.
            pa_stream_set_state_callback(loop.stream, on_stream_state, &loop);
            pa_stream_set_write_callback(loop.stream, on_stream_write, &loop);
            connected = pa_stream_connect_playback(loop.stream, nullptr, &attr, stream_flags(role),
                                                   nullptr, nullptr);
        }
        // Read under the same lock, before another call on the context can replace the error.
        if (connected < 0) error = pa_strerror(pa_context_errno(ctx->context));
    }
    if (!error.empty()) {
        return std::unexpected(fmt::format("Не удалось открыть поток звука: {}", error));
    }
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    // Ends on ready, on a failed stream or on a lost connection. The state is copied inside the
    // predicate so that the check afterwards needs no lock.
    const bool settled = connection.wait_until(deadline, [&] {
        state = loop.stream_state;
        return state == PA_STREAM_READY || loop.stream_gone() ||
               !connection.ready_locked(loop.generation);
    });
    // Silence until the deadline marks the connection broken; a stream the server refused does
    // not.
    if (!settled) {
        connection.mark_broken(loop.generation);
        return failed(kPulseUnreachable);
    }
    if (state != PA_STREAM_READY) {
        return std::unexpected(
            fmt::format("Не удалось открыть поток звука: {}", connection.error_text(ctx->context)));
    }
    return out;
}

AudioOutput::~AudioOutput() { close(); }

// True only when the drain was reported: a passed deadline, a lost stream or connection, or an
// output already closed gives false.
bool AudioOutput::wait_finished(std::chrono::steady_clock::time_point deadline) {
    if (!loop_) return false;
    Loop& loop = *loop_;
    bool drained = false;
    loop.connection->wait_until(deadline, [&] {
        drained = loop.drained;
        return loop.over();
    });
    return drained;
}

// A second call finds loop_ empty and returns, so the destructor may follow an explicit close.
void AudioOutput::close() {
    if (!loop_) return;
    Loop& loop = *loop_;
    if (loop.stream || loop.drain) {
        // Never on the loop thread (open refuses it there, so no stream exists).
        PulseLock guard(*loop.connection);
        if (loop.drain) {
            // A running drain still holds a pointer to the Loop, so it is cancelled; a finished
            // one only needs its reference dropped.
            if (pa_operation_get_state(loop.drain) == PA_OPERATION_RUNNING) {
                pa_operation_cancel(loop.drain);
            }
            pa_operation_unref(loop.drain);
            loop.drain = nullptr;
        }
        if (loop.stream) {
            // Cleared first, because disconnecting changes the state and would call back into a
            // Loop about to be freed.
            pa_stream_set_state_callback(loop.stream, nullptr, nullptr);
            pa_stream_set_write_callback(loop.stream, nullptr, nullptr);
            const pa_stream_state_t state = pa_stream_get_state(loop.stream);
            // A failed or terminated stream has nothing left to disconnect; only the reference is
            // given up.
            if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) {
                pa_stream_disconnect(loop.stream);
            }
            pa_stream_unref(loop.stream);
            loop.stream = nullptr;
        }
    }
    // Destroys the fill too, so what it captured by reference has to live until close returns.
    loop_.reset();
}

}  // namespace kestrava
