/*
 * Opens the sound inputs of a capture and returns them bundled: a channel of game blocks, a queue
 * of mono microphone samples, and the stream objects that keep them running. start_audio_sources
 * picks one of three origins for the game sound: one application's streams, the monitor of the
 * default output, or generated silence when there is no server or output. In each case the
 * microphone is opened after the game sound and under the same deadline, and its failure is
 * reported in the result without failing the start. Samples arrive through callbacks and detached
 * threads, which share ownership of the channel and queue with the result. The remaining functions
 * look up devices and build the prefixed keys by which settings name them.
 */
#include "engine/audio_sources.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "engine/app_sound.h"
#include "engine/audio_pacing.h"
#include "engine/loopback_feed.h"
#include "engine/window_list.h"
#include "notify/notify.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_devices.h"

namespace kestrava {

// Raised by the capture callbacks here and by PumpCore when it is over a second off; game channels
// also get its address. Relaxed order is enough because no other data is published through the
// flag.
std::atomic<bool> audio_fault{false};

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One deadline is computed from this and handed through every step of a start, so a slow server
// lookup leaves less time for the streams and the microphone instead of adding up.
constexpr auto kStartBudget = 2s;
constexpr auto kLookupBudget = 1s;
constexpr std::size_t kCapSeconds = 5;
// How often the system sound is handed over. Each hand-over wakes the sound thread
// and the pump; the pump takes a game block's worth of the microphone at a time out
// of a backlog of about 40 ms, so with a microphone the blocks stay short.
constexpr auto kHandOverAlone = 80ms;
// At 48000 Hz this is 960 frames a block against the pump's microphone target of 1920 samples. An
// 80 ms block would need 3840 at once, twice what the queue is held at.
constexpr auto kHandOverWithMicrophone = 20ms;

void raise_fault() { audio_fault.store(true, std::memory_order_relaxed); }

// Runs `body` on a detached thread that reports an escaping exception.
template <typename F>
void start_detached(const char* what, F body) {
    // The lambda is mutable so that a body owning a promise or a sender can move it out. Only the
    // pointer `what` is captured, so it must outlive the thread, as string literals do. An
    // exception leaving the thread function would end the whole process, hence the two handlers.
    std::thread([what, body = std::move(body)]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrava: поток %s: %s\n", what, e.what());
        } catch (...) {
            std::fprintf(stderr, "kestrava: поток %s завершился с ошибкой\n", what);
        }
    }).detach();
}

std::shared_ptr<GameChannel> capped_channel(std::uint32_t rate, std::uint16_t channels) {
    // The cap counts samples, not frames: 5 s at 48000 Hz stereo is 480000. Zero channels count as
    // one, which keeps the cap from becoming 0.
    const std::size_t cap = kCapSeconds * rate * (channels ? channels : 1u);
    return std::make_shared<GameChannel>(cap, &audio_fault);
}

// Folds A to Z only; other bytes must match exactly, so names in other alphabets that differ in
// case are different.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The source a device key names, when it is a real input.
std::optional<PulseSource> find_source(const PulseContext& ctx, const std::string& key,
                                       PulseDeadline deadline) {
    std::string name;
    // An empty key means the server's current default source. Any other key must carry the prefix,
    // which is cut off before names are compared.
    if (key.empty()) {
        auto info = pulse_server_info(ctx, deadline);
        if (!info || info->default_source.empty()) return std::nullopt;
        name = info->default_source;
    } else {
        if (!key.starts_with(kPulseKeyPrefix)) return std::nullopt;
        name = key.substr(kPulseKeyPrefix.size());
    }
    auto sources = pulse_sources(ctx, deadline);
    if (!sources) return std::nullopt;
    for (PulseSource& source : *sources) {
        if (source.name == name) {
            // The default source can be the monitor of an output. Such a match ends the search
            // with nothing, so output sound is not recorded as a voice.
            if (!is_microphone(source)) return std::nullopt;
            return std::move(source);
        }
    }
    return std::nullopt;
}

// Microphone off, no server and no such device all give a result without a queue or a problem
// text; a stream that fails to open sets mic_problem. The pump takes a null queue as having no
// microphone.
MicInput open_microphone_until(const Settings& settings, PulseDeadline deadline) {
    MicInput out;
    if (settings.mic_mode == MicMode::Off) return out;
    auto ctx = PulseConnection::get().acquire(deadline);
    if (!ctx) return out;  // no server: not found
    auto source = find_source(*ctx, settings.mic_device, deadline);
    if (!source) return out;
    auto queue = std::make_shared<MicQueue>();
    RecordRequest request;
    request.source = source->name;
    request.rate = source->rate;
    request.channels = source->channels;
    request.map = source->map;
    // PulseAudio refuses a stream whose channel map is invalid or disagrees with the channel
    // count, so a default layout replaces such a map.
    if (!pa_channel_map_valid(&request.map) || request.map.channels != request.channels) {
        pa_channel_map_init_extend(&request.map, request.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    request.title = "Микрофон";
    const unsigned channels = source->channels;
    const std::uint32_t rate = source->rate;
    // The callback holds its own reference to the queue, so moving `queue` into the result below
    // does not affect it.
    auto stream = RecordStream::open(
        *ctx, request,
        [queue, channels, rate](std::span<const float> samples) {
            queue_mic_samples(*queue, samples, channels, rate);
        },
        raise_fault, deadline);
    if (!stream) {
        out.mic_problem = stream.error();
        return out;
    }
    out.audio_streams.push_back(std::shared_ptr<RecordStream>(std::move(*stream)));
    out.mic_queue = std::move(queue);
    out.mic_rate = rate;
    return out;
}

// No output device (or no server): silence at 48000 Hz stereo.
AudioSources silent_sources(const Settings& settings, PulseDeadline deadline) {
    AudioSources out;
    auto game = capped_channel(48000, 2);
    // Never closed: only silence flows, until the receiver is gone.
    auto silence = std::make_shared<LoopbackFeed>(GameSender(game), 48000, 2);
    start_detached("тишины", [silence] { silence->run_silence(); });
    MicInput mic = open_microphone_until(settings, deadline);
    if (settings.system_audio) {
        play_sound(false);
        show_toast(ToastKind::Warning,
                   "Звук системы не пишется\nНет устройства вывода звука: пишу видео, звук "
                   "вернётся с устройством");
        out.output_device = std::string();
    }
    out.game_rx = std::move(game);
    out.audio_streams = std::move(mic.audio_streams);
    out.mic_problem = std::move(mic.mic_problem);
    out.mic_queue = std::move(mic.mic_queue);
    out.mic_rate = mic.mic_rate;
    out.source_kind = 0;
    out.game_rate = 48000;
    out.game_channels = 2;
    return out;
}

std::expected<AudioSources, std::string> app_sources(const Settings& settings,
                                                     PulseDeadline deadline) {
    std::optional<std::uint32_t> pid;
    // The first window whose executable name matches decides the process. This comes before the
    // server check, so an application that is not running is an error even when there is no sound
    // server.
    for (const WindowInfo& window : list_windows(true)) {
        if (ascii_iequal(window.exe, settings.window_exe)) {
            pid = window.pid;
            break;
        }
    }
    if (!pid) return std::unexpected(fmt::format("приложение {} не запущено", settings.window_exe));
    if (!PulseConnection::get().acquire(deadline)) return silent_sources(settings, deadline);

    auto game = capped_channel(48000, 2);
    // The result gets the owning reference and the thread a weak one, so the thread can tell when
    // the capture has let go without keeping the object alive itself.
    auto left = std::make_shared<AppStreamsLeft>();
    std::promise<std::string> report;
    // The future has to be taken before the promise is moved into the thread.
    std::future<std::string> reported = report.get_future();
    start_detached(
        "звука приложения", [pid = *pid, paced = GameSender(game), report = std::move(report),
                             deadline, weak = std::weak_ptr<AppStreamsLeft>(left)]() mutable {
            capture_app_audio(pid, std::move(paced), std::move(report), deadline, std::move(weak));
        });
    // The thread works to the same deadline; the extra 100 ms lets its own failure text arrive
    // instead of the general one below.
    if (reported.wait_until(deadline + 100ms) != std::future_status::ready) {
        game->close();
        return std::unexpected(std::string("захват звука приложения не запустился"));
    }
    std::string problem;
    // If the thread ends without reporting, destroying the promise makes the future ready and
    // get() throws a broken promise. An empty text means the capture started.
    try {
        problem = reported.get();
    } catch (const std::future_error&) {
        problem = "захват звука приложения не запустился";
    }
    if (!problem.empty()) return std::unexpected(problem);

    MicInput mic = open_microphone_until(settings, deadline);
    AudioSources out;
    out.game_rx = std::move(game);
    out.audio_streams = std::move(mic.audio_streams);
    out.audio_streams.push_back(std::move(left));
    out.mic_problem = std::move(mic.mic_problem);
    out.mic_queue = std::move(mic.mic_queue);
    out.mic_rate = mic.mic_rate;
    out.source_kind = 1;
    out.app_pid = *pid;
    out.game_rate = 48000;
    out.game_channels = 2;
    return out;
}

}  // namespace

// Appends under the mutex that PumpCore::process also holds for its block. The queue is mono, so
// samples equal frames: the cap is 240000 at 48000 Hz, and the oldest go first. It bounds memory
// while the pump is stuck writing and cannot trim the queue itself.
void queue_mic_samples(MicQueue& queue, std::span<const float> samples, unsigned channels,
                       std::uint32_t rate) {
    std::lock_guard lock(queue.mutex);
    downmix_to_mono(samples, channels, queue.samples);
    const std::size_t cap = kCapSeconds * (rate ? rate : 48000);
    if (queue.samples.size() > cap) {
        queue.samples.erase(
            queue.samples.begin(),
            queue.samples.begin() + static_cast<std::ptrdiff_t>(queue.samples.size() - cap));
    }
}

MicInput open_microphone(const Settings& settings) {
    return open_microphone_until(settings, Clock::now() + kStartBudget);
}

std::expected<AudioSources, std::string> start_audio_sources(const Settings& settings) {
    const PulseDeadline deadline = Clock::now() + kStartBudget;
    if (settings.system_audio && !settings.window_exe.empty() && settings.audio_follows_video) {
        return app_sources(settings, deadline);
    }
    auto ctx = PulseConnection::get().acquire(deadline);
    if (!ctx) return silent_sources(settings, deadline);
    auto info = pulse_server_info(*ctx, deadline);
    if (!info || info->default_sink.empty()) return silent_sources(settings, deadline);
    auto sink = pulse_sink_by_name(*ctx, info->default_sink, deadline);
    // A zero rate would make the channel's cap 0, so an unusable output is treated like a missing
    // one.
    if (!sink || !*sink || (*sink)->channels == 0 || (*sink)->rate == 0) {
        return silent_sources(settings, deadline);
    }
    const std::uint32_t rate = (*sink)->rate;
    const std::uint16_t channels = (*sink)->channels;

    // The feed and the record stream must get the same period. LoopbackPacer counts quiet in
    // periods: with 20 ms its limit is 40 ms, and blocks coming every 80 ms would look like gaps
    // to be filled with silence.
    const std::chrono::milliseconds hand_over =
        settings.mic_mode == MicMode::Off ? kHandOverAlone : kHandOverWithMicrophone;
    auto game = capped_channel(rate, channels);
    auto feed = std::make_shared<LoopbackFeed>(GameSender(game), rate, channels, hand_over);
    RecordRequest request;
    request.source = (*sink)->monitor_source;
    request.rate = rate;
    request.channels = static_cast<std::uint8_t>(channels);
    request.map = wave_channel_map(channels, (*sink)->map);
    request.title = "Звук системы";
    request.hand_over = hand_over;
    // The closer is not called in the body; it is captured for its lifetime and is destroyed
    // together with the callback.
    auto stream = RecordStream::open(
        *ctx, request,
        [feed, closer = LoopbackFeed::closer(feed)](std::span<const float> samples) {
            feed->deliver(samples);
        },
        raise_fault, deadline);
    if (!stream) {
        // A server lost since the lookup falls back to silence; other failures are returned to the
        // caller.
        if (stream.error() == kPulseUnreachable) return silent_sources(settings, deadline);
        return std::unexpected(stream.error());
    }
    // Started after the stream has opened, so a failed open leaves no thread behind.
    start_detached("пересылки звука", [feed] { feed->run_silence(); });

    MicInput mic = open_microphone_until(settings, deadline);
    AudioSources out;
    out.game_rx = std::move(game);
    out.audio_streams = std::move(mic.audio_streams);
    out.audio_streams.push_back(std::shared_ptr<RecordStream>(std::move(*stream)));
    out.mic_problem = std::move(mic.mic_problem);
    out.mic_queue = std::move(mic.mic_queue);
    out.mic_rate = mic.mic_rate;
    // The monitor is recorded whether or not system_audio is set; the setting decides here only
    // whether the output is named in the result.
    if (settings.system_audio) out.output_device = std::string(kPulseKeyPrefix) + (*sink)->name;
    out.source_kind = 0;
    out.game_rate = rate;
    out.game_channels = channels;
    return out;
}

// An empty key resolves to the default source, and the returned key carries its real name, so it
// can be passed back in later.
std::optional<AudioDevice> find_audio_device_record(const std::string& key) {
    const PulseDeadline deadline = Clock::now() + kLookupBudget;
    auto ctx = PulseConnection::get().acquire(deadline);
    if (!ctx) return std::nullopt;
    auto source = find_source(*ctx, key, deadline);
    if (!source) return std::nullopt;
    return AudioDevice{std::string(kPulseKeyPrefix) + source->name, source->description};
}

std::optional<std::string> find_audio_device(const std::string& key) {
    auto device = find_audio_device_record(key);
    if (!device) return std::nullopt;
    return device->key;
}

// A failed server query also gives an empty list, so callers cannot tell it from having no
// microphones.
std::vector<AudioDevice> list_audio_devices() {
    const PulseDeadline deadline = Clock::now() + kLookupBudget;
    std::vector<AudioDevice> out;
    auto ctx = PulseConnection::get().acquire(deadline);
    if (!ctx) return out;
    auto sources = pulse_sources(*ctx, deadline);
    if (!sources) return out;
    for (const PulseSource& source : *sources) {
        if (is_microphone(source)) {
            out.push_back({std::string(kPulseKeyPrefix) + source.name, source.description});
        }
    }
    return out;
}

// Builds the key in the same form as output_device above, so the two can be compared to notice a
// changed default output.
std::optional<std::string> default_output_key() {
    const PulseDeadline deadline = Clock::now() + kLookupBudget;
    auto ctx = PulseConnection::get().acquire(deadline);
    if (!ctx) return std::nullopt;
    auto info = pulse_server_info(*ctx, deadline);
    if (!info || info->default_sink.empty()) return std::nullopt;
    auto sink = pulse_sink_by_name(*ctx, info->default_sink, deadline);
    if (!sink || !*sink) return std::nullopt;
    return std::string(kPulseKeyPrefix) + (*sink)->name;
}

}  // namespace kestrava
