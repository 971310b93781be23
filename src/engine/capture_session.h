// The records of a capture's ring: the live capture and the ring of a capture
// that ended by itself and can still give a replay.
#pragma once

#include <filesystem>

#include "engine/settings.h"
#include "platform/file_time.h"

namespace kestrava {

// The live capture.
struct CaptureSession {
    Settings settings;           // as the capture was started with
    std::filesystem::path ring;  // its ring folder
    FileTime start = 0;          // when FFmpeg was started
    FileTime last_save = 0;      // end of the last replay saved from the ring; `start` at first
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
