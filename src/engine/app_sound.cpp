/*
 * Records the sound of one process tree through PulseAudio and sends it on as paced stereo blocks.
 * Stream callbacks put samples into a shared inbox under its mutex and raise a flag when the input
 * list may have changed. The capture thread wakes about every 10 ms, attaches or drops streams if
 * the flag is up, moves the samples into the mixer, and lets the pacer fit the mix to real time
 * before sending. The list of attached streams and the mixer belong to that thread alone, so they
 * need no lock.
 */
#include "engine/app_sound.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/audio_pacing.h"
#include "engine/audio_sources.h"
#include "platform/process_tree.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_devices.h"

namespace kestrava {

namespace {

using namespace std::chrono_literals;

// What the streams' callbacks hand over to the thread.
struct Inbox {
    std::mutex mutex;
    std::map<std::uint32_t, std::vector<float>> data;  // per sink input
    std::atomic<bool> dirty{true};                     // the input list may have changed
};

struct Attached {
    std::unique_ptr<RecordStream> stream;
};

// Attaches streams to the target's inputs and drops those that ended.
void follow_inputs(const PulseContext& ctx, std::uint32_t pid,
                   std::map<std::uint32_t, Attached>& attached, AppMixer& mixer,
                   const std::shared_ptr<Inbox>& inbox, PulseDeadline deadline) {
    // If the list cannot be read, the streams already attached stay as they are.
    auto inputs = pulse_sink_inputs(ctx, deadline);
    if (!inputs) return;
    std::map<std::uint32_t, std::uint32_t> wanted;  // input -> sink
    for (const PulseSinkInput& input : *inputs) {
        const auto owner = parse_process_id(input.process_id);
        if (!owner || !is_same_or_descendant(static_cast<pid_t>(*owner), static_cast<pid_t>(pid)))
            continue;
        wanted.emplace(input.index, input.sink);
    }
    // Dropping comes before attaching, so an input whose stream failed but which still plays gets
    // a new stream in the same pass.
    for (auto it = attached.begin(); it != attached.end();) {
        if (!wanted.contains(it->first) || it->second.stream->failed()) {
            mixer.remove(it->first);
            it = attached.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [index, sink_index] : wanted) {
        if (attached.contains(index)) continue;
        auto sink = pulse_sink_by_index(ctx, sink_index, deadline);
        // An input whose sink has gone, or whose stream will not open, is passed over; a later
        // pass may try it again.
        if (!sink || !*sink) continue;
        RecordRequest request;
        request.source = (*sink)->monitor_source;
        request.rate = 48000;
        request.channels = 2;
        request.map = wave_channel_map(2, {});
        request.sink_input = index;
        request.title = "Звук приложения";
        auto stream = RecordStream::open(
            ctx, request,
            [inbox, index](std::span<const float> samples) {
                // The callback holds the inbox by shared_ptr, because a stream handed to `left`
                // can outlive the capture thread.
                std::lock_guard lock(inbox->mutex);
                auto& buffer = inbox->data[index];
                buffer.insert(buffer.end(), samples.begin(), samples.end());
            },
            [inbox] { inbox->dirty = true; }, deadline);
        if (stream) attached[index] = Attached{std::move(*stream)};
    }
}

}  // namespace

void capture_app_audio(std::uint32_t pid, GameSender game, std::promise<std::string> report,
                       PulseDeadline start_deadline, std::weak_ptr<AppStreamsLeft> left) {
    PulseConnection& connection = PulseConnection::get();
    auto ctx = connection.acquire(start_deadline);
    if (!ctx) {
        report.set_value(fmt::format("звук приложения: {}", ctx.error()));
        return;
    }
    auto inbox = std::make_shared<Inbox>();
    const std::uint64_t listener = connection.add_listener([inbox] { inbox->dirty = true; });
    struct Unlisten {
        PulseConnection& c;
        std::uint64_t id;
        ~Unlisten() { c.remove_listener(id); }
    } unlisten{connection, listener};

    std::map<std::uint32_t, Attached> attached;
    AppMixer mixer;
    inbox->dirty = false;
    {
        // follow_inputs returns silently when the list cannot be read; reading it here first lets
        // that error reach `report`.
        auto first = pulse_sink_inputs(*ctx, start_deadline);
        if (!first) {
            report.set_value(fmt::format("звук приложения: {}", first.error()));
            return;
        }
        inbox->dirty = true;  // attach below, from the same list read again
    }
    follow_inputs(*ctx, pid, attached, mixer, inbox, start_deadline);
    inbox->dirty = false;
    report.set_value("");

    const auto start = std::chrono::steady_clock::now();
    AppSoundPacer pacer(start);
    for (;;) {
        std::this_thread::sleep_for(10ms);
        if (!connection.is_ready(ctx->generation)) {
            audio_fault.store(true, std::memory_order_relaxed);
            return;
        }
        // Cleared before the list is read, so a change that arrives during the pass raises the
        // flag again and leads to another pass.
        if (inbox->dirty.exchange(false)) {
            follow_inputs(*ctx, pid, attached, mixer, inbox, std::chrono::steady_clock::now() + 1s);
        }
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(inbox->mutex);
            for (auto& [index, samples] : inbox->data) {
                // Samples of an input that is no longer attached are thrown away; otherwise they
                // would bring it back into the mixer.
                if (!samples.empty() && attached.contains(index)) mixer.add(index, samples, now);
                samples.clear();
            }
        }
        GameBlock block = mixer.mix(now);
        bool fault = false;
        pacer.tick(block, now, &fault);
        if (fault) audio_fault.store(true, std::memory_order_relaxed);
        // The pacer adds silence when the application is quiet, so sends go on and a departed
        // receiver is still noticed.
        if (!block.empty() && !game.send(std::move(block))) {
            // If the capture has already let go of `left`, the streams are destroyed with
            // `attached` on return.
            if (const std::shared_ptr<AppStreamsLeft> keep = left.lock()) {
                std::lock_guard lock(keep->mutex);
                for (auto& [index, input] : attached) {
                    keep->streams.push_back(std::shared_ptr<RecordStream>(std::move(input.stream)));
                }
            }
            return;
        }
    }
}

}  // namespace kestrava
