// One decoding run of the player: the picture FFmpeg with its frame reader
// thread and channel, and while playing a file with sound, the sound thread
// (output stream, sound FFmpeg, sample reader). Discarding a run ends all of it
// without waiting on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output.h"
#include "platform/process.h"
#include "player/edit_ranges.h"
#include "player/frame_channel.h"
#include "player/playback_commands.h"

namespace kestrava {

// What the run's threads share with the window.
struct RunShared {
    std::atomic<bool> stop{false};
    // steady_clock nanoseconds since its epoch when the media clock started;
    // 0 while it is held.
    std::atomic<std::int64_t> clock_start_ns{0};
    std::mutex mutex;  // guards children and output
    std::vector<Child> children;
    std::unique_ptr<AudioOutput> output;
};

struct SoundStart {
    SoundCommand command;  // its rate is set by the sound thread from the output
    std::vector<EditRange> mutes;
    double base = 0.0;
    double speed = 1.0;
};

class Playback {
   public:
    // Spawns the picture decoder and starts its reader; with `sound`, also the
    // sound thread. None when the picture decoder does not start.
    static std::optional<Playback> start(const std::filesystem::path& ffmpeg,
                                         const PictureCommand& picture, double base,
                                         std::optional<SoundStart> sound);
    // A run around a channel the caller feeds (tests).
    static Playback from_channel(FrameReceiver frames);

    ~Playback();
    Playback(Playback&&) noexcept = default;
    Playback& operator=(Playback&&) noexcept;

    // Starts the media clock of the run's sound at `at`.
    void start_clock(std::chrono::steady_clock::time_point at);
    bool clock_started() const;

    FrameReceiver frames;
    std::optional<VideoFrame> pending;  // taken but not yet due
    std::shared_ptr<RunShared> shared;

   private:
    Playback() = default;
    void stop();
};

// Sets stop, kills and drops every child (the spawner reaps them), closes the
// output. Never waits for a child.
void stop_playback(RunShared& shared);

}  // namespace kestrava
