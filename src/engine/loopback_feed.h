// A raw sound source made continuous in real time (see LoopbackPacer): each block the
// source delivers goes through the pacer and on to the game channel on the thread
// that delivers it, and a loop of its own sleeps until the source may have fallen
// quiet and sends the silence then. Nothing wakes per block but the receiver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "engine/audio_pacing.h"
#include "engine/block_channel.h"

namespace kestrava {

class LoopbackFeed {
   public:
    // `period`: how often the source hands over its sound.
    LoopbackFeed(GameSender paced, std::uint32_t rate, std::uint16_t channels,
                 std::chrono::milliseconds period = std::chrono::milliseconds(20));

    // Whole interleaved frames from the source, from any thread; false once the
    // receiver is gone.
    bool deliver(std::span<const float> samples);

    // Sends silence whenever the source falls quiet (raising audio_fault when it
    // stalls for 5 s), until close() or until the receiver is gone. The pacer's
    // clock starts here or at the first delivered block, whichever comes first.
    void run_silence();

    // The source is gone: run_silence returns.
    void close();

    // A handle that closes the feed when its last copy is dropped, for the holder
    // of the source.
    static std::shared_ptr<void> closer(const std::shared_ptr<LoopbackFeed>& feed);

   private:
    LoopbackPacer& pacer_at(PaceTime now);  // under mutex_
    std::mutex mutex_;
    std::condition_variable closed_changed_;
    GameSender paced_;
    std::uint32_t rate_;
    std::uint16_t channels_;
    std::chrono::milliseconds period_;
    std::optional<LoopbackPacer> pacer_;
    bool closed_ = false;
};

}  // namespace kestrava
