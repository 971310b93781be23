// One application's sound: the monitor streams of every sink input that the
// target process or one of its descendants plays, followed as inputs come and go,
// mixed and paced to real time on a thread of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/block_channel.h"
#include "platform/pulse_connection.h"

namespace kestrava {

// Where the thread leaves its streams when the receiver is gone: the capture holds
// it among its sound streams, so they stay open as long as the capture's others
// (across a restart, until the new capture's streams run).
struct AppStreamsLeft {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> streams;
};

// The thread body. Sends "" on `report` once it runs, or the reason it could not
// start; then sends the sound on `game` until the receiver is gone (its streams
// then go to `left`, while that is still held) or the connection fails (then with
// audio_fault).
void capture_app_audio(std::uint32_t pid, GameSender game, std::promise<std::string> report,
                       PulseDeadline start_deadline, std::weak_ptr<AppStreamsLeft> left = {});

}  // namespace kestrava
