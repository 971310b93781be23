// One upload's handle as the window sees it: the file, a cancel flag, the progress
// and the state, each shared with the upload's worker, which keeps its own
// references until it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/guarded.h"

namespace kestrava {

enum class UploadPhase : std::uint8_t { Running, Done, Failed };

struct UploadState {
    UploadPhase phase = UploadPhase::Running;
    // Done: the short watch link; Failed: the message; Running: empty.
    std::string text;

    bool operator==(const UploadState&) const = default;
};

struct UploadJob {
    std::filesystem::path path;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Guarded<float>> progress = std::make_shared<Guarded<float>>(0.0f);
    std::shared_ptr<Guarded<UploadState>> state = std::make_shared<Guarded<UploadState>>();

    UploadState read_state() const { return state->get(); }
    float read_progress() const { return progress->get(); }
    bool running() const { return state->lock()->phase == UploadPhase::Running; }
};

// Removes, keeping the order of the rest, every job whose path equals `path` as a
// path (component by component).
void remove_upload_jobs_for_path(std::vector<UploadJob>& jobs, const std::filesystem::path& path);

}  // namespace kestrava
