#include "platform/audio_output.h"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

namespace kestrava {

namespace {

constexpr auto kOpenTime = std::chrono::seconds(2);
constexpr pa_usec_t kTargetLatencyUs = 30000;

const char* role_name(AudioRole role) { return role == AudioRole::Video ? "video" : "event"; }

const char* stream_title(AudioRole role) {
    return role == AudioRole::Video ? "Звук видео" : "Звуковой сигнал";
}

// The answer of one server-info request.
struct ServerInfoRecord {
    AudioOutput::Loop* loop = nullptr;
    bool done = false;
    bool ok = false;
    std::string default_sink;
};

// The answer of one sink-info request.
struct SinkInfoRecord {
    AudioOutput::Loop* loop = nullptr;
    bool done = false;
    bool ok = false;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

}  // namespace

// Everything the sound thread touches. Callbacks run on that thread with the
// loop's lock held; what other threads wait for is published under `mutex`.
struct AudioOutput::Loop {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_operation* drain = nullptr;
    bool running = false;

    AudioFill fill;
    unsigned channels = 0;
    std::size_t frame_bytes = 0;
    bool ended = false;  // the fill gave its last frames (sound thread only)

    std::mutex mutex;
    std::condition_variable changed;
    pa_context_state_t context_state = PA_CONTEXT_UNCONNECTED;
    pa_stream_state_t stream_state = PA_STREAM_UNCONNECTED;
    bool drained = false;

    // Marks a change under the mutex and wakes the waiting thread.
    template <typename F>
    void publish(F&& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }

    template <typename Pred>
    bool wait_until(std::chrono::steady_clock::time_point deadline, Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, pred);
    }

    bool context_gone() const { return !PA_CONTEXT_IS_GOOD(context_state); }
    bool stream_gone() const {
        return stream_state == PA_STREAM_FAILED || stream_state == PA_STREAM_TERMINATED;
    }

    void lock() {
        if (running) pa_threaded_mainloop_lock(mainloop);
    }
    void unlock() {
        if (running) pa_threaded_mainloop_unlock(mainloop);
    }

    std::string context_error() {
        lock();
        std::string text = pa_strerror(pa_context_errno(context));
        unlock();
        return text;
    }

    // Drops a request that is still pending, so its callback never runs.
    void forget(pa_operation* op) {
        if (!op) return;
        lock();
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
        pa_operation_unref(op);
        unlock();
    }

    void on_write(std::size_t nbytes);
};

namespace {

void on_context_state(pa_context* c, void* userdata) {
    auto* loop = static_cast<AudioOutput::Loop*>(userdata);
    const pa_context_state_t state = pa_context_get_state(c);
    loop->publish([&] { loop->context_state = state; });
}

void on_stream_state(pa_stream* s, void* userdata) {
    auto* loop = static_cast<AudioOutput::Loop*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(s);
    loop->publish([&] { loop->stream_state = state; });
}

void on_stream_write(pa_stream*, std::size_t nbytes, void* userdata) {
    static_cast<AudioOutput::Loop*>(userdata)->on_write(nbytes);
}

void on_drained(pa_stream*, int, void* userdata) {
    auto* loop = static_cast<AudioOutput::Loop*>(userdata);
    loop->publish([&] { loop->drained = true; });
}

void on_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto* record = static_cast<ServerInfoRecord*>(userdata);
    std::string sink = info && info->default_sink_name ? info->default_sink_name : "";
    record->loop->publish([&] {
        record->ok = info != nullptr;
        record->default_sink = std::move(sink);
        record->done = true;
    });
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* record = static_cast<SinkInfoRecord*>(userdata);
    record->loop->publish([&] {
        if (eol != 0) {
            record->done = true;  // the end of the list, or an error
        } else if (info && !record->ok) {
            record->spec = info->sample_spec;
            record->map = info->channel_map;
            record->ok = true;
        }
    });
}

}  // namespace

void AudioOutput::Loop::on_write(std::size_t nbytes) {
    while (!ended && frame_bytes > 0 && nbytes >= frame_bytes) {
        void* data = nullptr;
        std::size_t size = nbytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
        const std::size_t frames = std::min(size, nbytes) / frame_bytes;
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        std::size_t written = 0;
        try {
            if (fill)
                written =
                    fill(std::span<float>(static_cast<float*>(data), frames * channels), channels);
        } catch (const std::exception& e) {
            std::fputs("kestrava: sound fill failed: ", stderr);
            std::fputs(e.what(), stderr);
            std::fputs("\n", stderr);
        } catch (...) {
            std::fputs("kestrava: sound fill failed\n", stderr);
        }
        written = std::min(written, frames);
        if (written > 0) {
            pa_stream_write(stream, data, written * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE);
        } else {
            pa_stream_cancel_write(stream);
        }
        nbytes -= frames * frame_bytes;
        if (written < frames) {
            ended = true;
            drain = pa_stream_drain(stream, on_drained, this);
        }
    }
}

std::expected<std::unique_ptr<AudioOutput>, std::string> AudioOutput::open(
    AudioRole role, AudioFill fill, AudioFormatReady format_ready) {
    const auto deadline = std::chrono::steady_clock::now() + kOpenTime;
    std::unique_ptr<AudioOutput> out(new AudioOutput);
    out->loop_ = std::make_unique<Loop>();
    Loop& loop = *out->loop_;
    loop.fill = std::move(fill);
    const auto no_answer = [] {
        return std::unexpected(std::string("Звуковой сервер не ответил за 2 с"));
    };

    loop.mainloop = pa_threaded_mainloop_new();
    if (!loop.mainloop) return std::unexpected(std::string("Не удалось запустить поток звука"));
    pa_threaded_mainloop_set_name(loop.mainloop, "kestrava-sound");

    pa_proplist* app = pa_proplist_new();
    pa_proplist_sets(app, PA_PROP_APPLICATION_NAME, "Kestrava");
    loop.context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop.mainloop), "Kestrava", app);
    pa_proplist_free(app);
    if (!loop.context) return std::unexpected(std::string("Не удалось запустить поток звука"));
    pa_context_set_state_callback(loop.context, on_context_state, &loop);
    if (pa_context_connect(loop.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::unexpected(fmt::format("Звуковой сервер недоступен: {}", loop.context_error()));
    }
    if (pa_threaded_mainloop_start(loop.mainloop) < 0) {
        return std::unexpected(std::string("Не удалось запустить поток звука"));
    }
    loop.running = true;

    if (!loop.wait_until(deadline, [&] {
            return loop.context_state == PA_CONTEXT_READY || loop.context_gone();
        })) {
        return no_answer();
    }
    if (loop.context_state != PA_CONTEXT_READY) {
        return std::unexpected(fmt::format("Звуковой сервер недоступен: {}", loop.context_error()));
    }

    // The default sink's name, then its format.
    ServerInfoRecord server;
    server.loop = &loop;
    loop.lock();
    pa_operation* op = pa_context_get_server_info(loop.context, on_server_info, &server);
    loop.unlock();
    const bool server_answered =
        op && loop.wait_until(deadline, [&] { return server.done || loop.context_gone(); });
    loop.forget(op);
    if (!server_answered) return no_answer();
    if (!server.ok || server.default_sink.empty()) {
        return std::unexpected(std::string("Нет устройства вывода звука"));
    }

    SinkInfoRecord sink;
    sink.loop = &loop;
    loop.lock();
    op = pa_context_get_sink_info_by_name(loop.context, server.default_sink.c_str(), on_sink_info,
                                          &sink);
    loop.unlock();
    const bool sink_answered =
        op && loop.wait_until(deadline, [&] { return sink.done || loop.context_gone(); });
    loop.forget(op);
    if (!sink_answered) return no_answer();
    if (!sink.ok || sink.spec.channels == 0 || sink.spec.rate == 0) {
        return std::unexpected(std::string("Нет устройства вывода звука"));
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sink.spec.rate, sink.spec.channels};
    pa_channel_map map = sink.map;
    if (!pa_channel_map_valid(&map) || map.channels != spec.channels) {
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    out->format_ = {spec.rate, spec.channels};
    loop.channels = spec.channels;
    loop.frame_bytes = pa_frame_size(&spec);
    if (format_ready) format_ready(out->format_);

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, role_name(role));
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, stream_title(role));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);

    loop.lock();
    loop.stream = pa_stream_new_with_proplist(loop.context, stream_title(role), &spec, &map, props);
    int connected = -1;
    if (loop.stream) {
        pa_stream_set_state_callback(loop.stream, on_stream_state, &loop);
        pa_stream_set_write_callback(loop.stream, on_stream_write, &loop);
        connected = pa_stream_connect_playback(loop.stream, nullptr, &attr,
                                               PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    }
    std::string error = connected < 0 ? pa_strerror(pa_context_errno(loop.context)) : "";
    loop.unlock();
    pa_proplist_free(props);
    if (connected < 0) {
        return std::unexpected(fmt::format("Не удалось открыть поток звука: {}", error));
    }
    if (!loop.wait_until(deadline, [&] {
            return loop.stream_state == PA_STREAM_READY || loop.stream_gone() ||
                   loop.context_gone();
        })) {
        return no_answer();
    }
    if (loop.stream_state != PA_STREAM_READY) {
        return std::unexpected(
            fmt::format("Не удалось открыть поток звука: {}", loop.context_error()));
    }
    return out;
}

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::wait_finished(std::chrono::steady_clock::time_point deadline) {
    if (!loop_) return false;
    Loop& loop = *loop_;
    loop.wait_until(deadline,
                    [&] { return loop.drained || loop.stream_gone() || loop.context_gone(); });
    std::lock_guard lock(loop.mutex);
    return loop.drained;
}

void AudioOutput::close() {
    if (!loop_) return;
    Loop& loop = *loop_;
    if (loop.mainloop) {
        loop.lock();
        if (loop.drain) {
            if (pa_operation_get_state(loop.drain) == PA_OPERATION_RUNNING) {
                pa_operation_cancel(loop.drain);
            }
            pa_operation_unref(loop.drain);
            loop.drain = nullptr;
        }
        if (loop.stream) {
            pa_stream_set_state_callback(loop.stream, nullptr, nullptr);
            pa_stream_set_write_callback(loop.stream, nullptr, nullptr);
            pa_stream_disconnect(loop.stream);
            pa_stream_unref(loop.stream);
            loop.stream = nullptr;
        }
        if (loop.context) {
            pa_context_set_state_callback(loop.context, nullptr, nullptr);
            pa_context_disconnect(loop.context);
            pa_context_unref(loop.context);
            loop.context = nullptr;
        }
        loop.unlock();
        if (loop.running) pa_threaded_mainloop_stop(loop.mainloop);
        pa_threaded_mainloop_free(loop.mainloop);
        loop.mainloop = nullptr;
    }
    loop_.reset();
}

}  // namespace kestrava
