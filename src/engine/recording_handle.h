// The engine's record of the ordinary recording in progress; while it is held
// the engine counts as busy.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_time.h"

namespace kestrava {

struct RecordingHandle {
    // The ring folder the recording copies from; absent only while the recording
    // is being set up.
    std::optional<std::filesystem::path> ring;
    FileTime start = 0;  // start of the recorded span
};

}  // namespace kestrava
