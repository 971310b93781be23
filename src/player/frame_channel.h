// Decoded pictures on their way from a run's frame reader to the window: a
// bounded channel (four frames) whose send waits while it is full and fails once
// the receiver is gone, and whose receive never waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace kestrava {

struct VideoFrame {
    double pts = 0.0;  // media time, seconds
    std::unique_ptr<std::uint8_t[]> rgba;
    std::size_t size = 0;  // bytes: width * height * 4

    std::span<const std::uint8_t> pixels() const { return {rgba.get(), size}; }
};

struct FrameChannelState;

class FrameSender {
   public:
    FrameSender() = default;
    explicit FrameSender(std::shared_ptr<FrameChannelState> state);
    ~FrameSender();  // closes the channel
    FrameSender(FrameSender&&) noexcept = default;
    FrameSender& operator=(FrameSender&&) noexcept;

    // Waits while the channel is full; false (frame dropped) once the receiver
    // is gone.
    bool send(VideoFrame&& frame);

   private:
    std::shared_ptr<FrameChannelState> state_;
};

struct Received {
    std::optional<VideoFrame> frame;
    bool closed = false;  // no frame, and none will come
};

class FrameReceiver {
   public:
    FrameReceiver() = default;
    explicit FrameReceiver(std::shared_ptr<FrameChannelState> state);
    ~FrameReceiver();  // wakes a waiting sender, whose send then fails
    FrameReceiver(FrameReceiver&&) noexcept = default;
    FrameReceiver& operator=(FrameReceiver&&) noexcept;

    // Never waits.
    Received try_receive();

   private:
    std::shared_ptr<FrameChannelState> state_;
};

std::pair<FrameSender, FrameReceiver> make_frame_channel(std::size_t capacity = 4);

}  // namespace kestrava
