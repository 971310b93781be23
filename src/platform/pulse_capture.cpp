/*
 * Turns the byte fragments of a PulseAudio record stream into blocks of whole float frames for a
 * caller's handler. open puts a Callbacks record on the heap and gives its address to the stream;
 * from then on on_read passes fragments through FrameAssembler into a gathering buffer, while
 * on_state publishes the state that open and failed read. The buffers are used under the loop lock
 * that callbacks run with; the stream state is guarded by the connection's mutex instead, so
 * waiting for it does not hold up the loop.
 */
#include "platform/pulse_capture.h"

#include <cstring>
#include <utility>

namespace kestrava {

// The carry is always shorter than one frame, so `used` cannot go below zero. With 2 channels
// (8-byte frames), 3 carried bytes and 14 new ones, the total is 17: 16 bytes make 2 frames, 13 of
// them come from `data`, and 1 byte is carried on. With 4 new bytes instead, no frame is complete
// and the carry grows to 7.
std::span<const float> FrameAssembler::add(const void* data, std::size_t size) {
    const std::size_t total = carry_.size() + size;
    const std::size_t frames = total / frame_bytes_;
    const std::size_t whole = frames * frame_bytes_;
    out_.resize(whole / 4);
    auto* out = reinterpret_cast<unsigned char*>(out_.data());
    std::size_t used = 0;  // bytes of `data` taken
    if (whole > 0) {
        if (!carry_.empty()) std::memcpy(out, carry_.data(), carry_.size());
        used = whole - carry_.size();
        if (data) {
            std::memcpy(out + carry_.size(), data, used);
        } else {
            std::memset(out + carry_.size(), 0, used);
        }
        carry_.clear();
    }
    const std::size_t rest = size - used;
    const std::size_t at = carry_.size();
    carry_.resize(at + rest);
    if (rest == 0) {
        // nothing left over
    } else if (data) {
        std::memcpy(carry_.data() + at, static_cast<const unsigned char*>(data) + used, rest);
    } else {
        std::memset(carry_.data() + at, 0, rest);
    }
    return {out_.data(), whole / 4};
}

struct RecordStream::Callbacks {
    PulseConnection* connection = nullptr;
    RecordData on_data;
    RecordFailed on_failed;
    FrameAssembler frames{2};
    std::vector<float> gathered;  // whole frames not yet handed over
    std::size_t delivery_samples = 0;
    // Under the connection's mutex.
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
};

namespace {

void on_read(pa_stream* s, std::size_t, void* userdata) {
    auto* cb = static_cast<RecordStream::Callbacks*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(s, &data, &size) < 0) return;
        if (size == 0) break;  // nothing queued
        // Null data with a size is a hole, kept as zeros so later sound does not move earlier. add
        // copies the bytes, so the fragment can be dropped before its samples are gathered.
        const std::span<const float> samples = cb->frames.add(data, size);
        pa_stream_drop(s);
        cb->gathered.insert(cb->gathered.end(), samples.begin(), samples.end());
    }
    // Short fragments wait here for later reads; a backlog larger than one hand-over goes out in a
    // single call.
    if (cb->gathered.size() < cb->delivery_samples) return;
    if (cb->on_data) cb->on_data(cb->gathered);
    cb->gathered.clear();
}

void on_state(pa_stream* s, void* userdata) {
    auto* cb = static_cast<RecordStream::Callbacks*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(s);
    cb->connection->publish([&] { cb->state = state; });
    if (state == PA_STREAM_FAILED && cb->on_failed) {
        // The handler is taken out of its slot before it runs, so it cannot run twice. It is
        // called after publish has released the mutex, and also when the stream fails while open
        // is still waiting.
        auto failed = std::exchange(cb->on_failed, {});
        failed();
    }
}

}  // namespace

std::expected<std::unique_ptr<RecordStream>, std::string> RecordStream::open(
    const PulseContext& ctx, const RecordRequest& request, RecordData on_data,
    RecordFailed on_failed, PulseDeadline deadline) {
    PulseConnection& connection = PulseConnection::get();
    std::unique_ptr<RecordStream> out(new RecordStream);
    out->callbacks_ = std::make_unique<Callbacks>();
    Callbacks& cb = *out->callbacks_;
    cb.connection = &connection;
    cb.on_data = std::move(on_data);
    cb.on_failed = std::move(on_failed);
    cb.frames = FrameAssembler(request.channels);

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, request.rate, request.channels};
    // The server sends a fragment per hand-over, and the handler gets each whole: the
    // pump's time line, not the size of a hand-over, decides where the sound goes.
    const auto hand_over_us =
        static_cast<pa_usec_t>(std::chrono::microseconds(request.hand_over).count());
    // At 48000 Hz, 2 channels and 20 ms this is 960 frames, or 7680 bytes, hence 1920 samples. The
    // same byte count becomes fragsize below.
    cb.delivery_samples = pa_usec_to_bytes(hand_over_us, &spec) / 4;
    cb.gathered.reserve(2 * cb.delivery_samples);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(hand_over_us, &spec));

    std::string error;
    {
        PulseLock guard(connection);
        if (!pa_sample_spec_valid(&spec) || !pa_channel_map_compatible(&request.map, &spec)) {
            return std::unexpected(std::string(pa_strerror(PA_ERR_INVALID)));
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, request.title.c_str());
        out->stream_ = pa_stream_new_with_proplist(ctx.context, request.title.c_str(), &spec,
                                                   &request.map, props);
        pa_proplist_free(props);
        int connected = -1;
        if (out->stream_) {
            pa_stream_set_state_callback(out->stream_, on_state, &cb);
            pa_stream_set_read_callback(out->stream_, on_read, &cb);
            connected = 0;
            // The library takes the choice of a sink input only before the stream is connected.
            if (request.sink_input) {
                connected = pa_stream_set_monitor_stream(out->stream_, *request.sink_input);
            }
            if (connected >= 0) {
                connected = pa_stream_connect_record(
                    out->stream_, request.source.c_str(), &attr,
                    static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
            }
        }
        if (connected < 0) error = pa_strerror(pa_context_errno(ctx.context));
    }
    if (!error.empty()) return std::unexpected(error);

    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    // The loop lock is released by now, so the loop thread can deliver the state. Checking the
    // context too ends the wait early when the whole connection is lost.
    const bool settled = connection.wait_until(deadline, [&] {
        state = cb.state;
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED ||
               state == PA_STREAM_TERMINATED || !connection.ready_locked(ctx.generation);
    });
    if (!settled) {
        connection.mark_broken(ctx.generation);
        return std::unexpected(std::string(kPulseUnreachable));
    }
    if (state != PA_STREAM_READY) return std::unexpected(connection.error_text(ctx.context));
    return out;
}

RecordStream::~RecordStream() {
    if (stream_) {
        PulseConnection& connection = PulseConnection::get();
        PulseLock guard(connection);
        // Holding the loop lock means no callback is running; once they are cleared, none can
        // start with the address of the record freed below. A disconnect then has no handler left
        // to reach.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY ||
            pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
            pa_stream_disconnect(stream_);
        }
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    callbacks_.reset();
}

bool RecordStream::failed() const {
    bool gone = false;
    PulseConnection& connection = PulseConnection::get();
    // A deadline of now and a predicate that is true at once make this a plain read under the
    // mutex, without waiting.
    connection.wait_until(PulseClock::now(), [&] {
        gone = callbacks_->state == PA_STREAM_FAILED;
        return true;
    });
    return gone;
}

}  // namespace kestrava
