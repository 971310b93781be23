// The records of a capture's ring: the live capture and the ring of a capture
// that ended by itself and can still give a replay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio_sources.h"
#include "engine/settings.h"
#include "platform/file_time.h"
#include "platform/process.h"

namespace kestrava {

// The last line FFmpeg wrote to its error output, shared between the thread that
// reads the output and the capture's readers, and whether the output has ended.
class ErrorOutput {
   public:
    // Replaces the line, reusing the room of the one before.
    void set_line(std::string_view line);
    std::string last_line() const;
    // The reader reached the end of the stream (or gave up on it).
    void finish();
    bool ended() const;
    // Waits until the output has ended or `limit` passed; whether it ended.
    bool wait_ended(std::chrono::milliseconds limit) const;

   private:
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_changed_;
    std::string line_;
    bool ended_ = false;
};

// The rectangle of the monitor a capture grabs, on the root window.
struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const MonitorRect&) const = default;
};

// The live capture.
struct CaptureSession {
    // The FFmpeg process (kill, wait, exit code); its standard input belongs to the
    // sound pump and its error output to the reader thread.
    std::shared_ptr<Child> child;
    std::vector<AudioStream> audio_streams;      // kept open while the capture runs
    Settings settings;                           // as the capture was started with
    std::filesystem::path ring;                  // its ring folder
    std::string mic_problem;                     // why the microphone did not open; empty if fine
    std::optional<std::string> out_device_name;  // output device key; absent without sound
    std::optional<std::string> monitor_name;     // monitor captured or showing the window
    std::optional<MonitorRect> monitor_rect;     // the monitor grabbed; absent for a window
    bool monitor_hdr = false;
    std::optional<std::string> mic_device_id;  // microphone device key, with a microphone
    std::uint32_t audio_kind = 0;              // 0 system sound, 1 one application's sound
    std::uint32_t audio_pid = 0;               // the application whose sound is captured
    bool monitor_fallback = false;  // the configured monitor is gone; monitor 0 is captured
    std::uint32_t monitor_index = 0;
    std::shared_ptr<ErrorOutput> stderr_text = std::make_shared<ErrorOutput>();
    FileTime start = 0;        // when FFmpeg was started
    FileTime last_save = 0;    // end of the last replay saved from the ring; `start` at first
    bool hdr_skipped = false;  // the monitor reports HDR, captured without the conversion
    bool mic_missing = false;  // the microphone is on but no device was found
};

// The ring of a capture that ended without a user stop, still saveable.
struct StoppedBuffer {
    std::filesystem::path ring;
    Settings settings;        // copy of the capture's settings
    FileTime start = 0;       // the capture's start
    FileTime last_save = 0;   // its last-save mark; a replay save moves it
    FileTime stopped_at = 0;  // when the capture was found ended
};

}  // namespace kestrava
