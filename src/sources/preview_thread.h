// The preview thread of an open picker: monitor stills first (one FFmpeg run each),
// then per window its program's icon and its still, each result handed to the UI
// through a locked list; it stops at its next step once the picker is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/monitor.h"
#include "sources/source_items.h"

namespace kestrava {

// What the picker and its thread share.
struct PreviewShared {
    std::mutex lock;
    std::vector<SourcePreview> results;  // guarded by `lock`
    // Set when the picker is dropped; read before each monitor and each window.
    std::atomic<bool> cancel{false};
    // The thread has left its body.
    std::atomic<bool> ended{false};
};

struct PreviewJob {
    std::vector<std::pair<std::uint32_t, std::string>> entries;  // (window id, program path)
    std::optional<std::filesystem::path> ffmpeg;
    std::vector<Monitor> monitors;
    std::shared_ptr<PreviewShared> shared;
};

// The thread's body, in order: each monitor's still (none without FFmpeg), then
// each window's icon (only when there is one) and still.
void source_preview_thread(PreviewJob job);

// Starts the body on a detached thread named "previews"; false when no thread could
// be started.
bool start_preview_thread(PreviewJob job);

}  // namespace kestrava
