// Recording streams from the sound server: 32-bit float samples from a source (a
// microphone, or a sink's monitor, or the monitor of one sink input), handed over
// every 20 ms or as often as the request says, never moved to another device by the
// server. Whole frames reach the data handler on the sound thread, at least a
// hand-over's worth of them at a time; a stream the server ends
// tells the failure handler. Dropping the stream stops both for good before it returns.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pulse_connection.h"

namespace kestrava {

struct RecordRequest {
    std::string source;  // the source to record
    std::uint32_t rate = 48000;
    std::uint8_t channels = 2;
    pa_channel_map map{};                     // must have `channels` positions
    std::optional<std::uint32_t> sink_input;  // only this sink input of the monitored sink
    std::string title;                        // the stream's name shown by the server
    // How often the server sends what it recorded, each time waking the sound thread
    // and the threads behind it; a monitored sink may then render this far ahead.
    std::chrono::milliseconds hand_over{20};
};

// Whole interleaved frames; runs on the sound thread with its lock held, so it
// only copies, appends or signals.
using RecordData = std::function<void(std::span<const float> samples)>;
// The server ended the stream (device gone, stream killed); sound thread, once.
using RecordFailed = std::function<void()>;

// Splits the byte fragments a stream hands out into whole frames: a partial frame
// is carried into the next fragment, a hole (no data) becomes zeros.
class FrameAssembler {
   public:
    explicit FrameAssembler(unsigned channels) : frame_bytes_(4 * (channels ? channels : 1)) {}
    // Adds `size` bytes (data null: a hole of zeros) and gives the whole frames now
    // complete, valid until the next call.
    std::span<const float> add(const void* data, std::size_t size);

   private:
    std::size_t frame_bytes_;
    std::vector<unsigned char> carry_;
    std::vector<float> out_;
};

class RecordStream {
   public:
    // Connects the stream and waits until it runs: kPulseUnreachable when the
    // deadline passes first, the library's text when the server refuses it.
    static std::expected<std::unique_ptr<RecordStream>, std::string> open(
        const PulseContext& ctx, const RecordRequest& request, RecordData on_data,
        RecordFailed on_failed, PulseDeadline deadline);

    // Under the loop lock (never on the loop's thread): the callbacks are cleared,
    // the stream disconnected and released; then the handlers are dropped.
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // The server ended the stream.
    bool failed() const;

    struct Callbacks;

   private:
    RecordStream() = default;
    pa_stream* stream_ = nullptr;
    std::unique_ptr<Callbacks> callbacks_;
};

}  // namespace kestrava
