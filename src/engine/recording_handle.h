// The engine's record of the ordinary recording in progress; while it is held
// the engine counts as busy.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/file_time.h"

namespace kestrava {

// The requested end of a recording, shared by the engine's record and the
// recording's thread. Absent while the recording runs.
struct StopCell {
    std::mutex mutex;
    std::optional<FileTime> at;

    std::optional<FileTime> get() {
        std::lock_guard lock(mutex);
        return at;
    }
};

struct RecordingHandle {
    // The ring folder the recording copies from; absent only while the recording
    // is being set up.
    std::optional<std::filesystem::path> ring;
    FileTime start = 0;                        // start of the recorded span
    std::shared_ptr<StopCell> stop = nullptr;  // the same cell the recording's thread holds
};

}  // namespace kestrava
