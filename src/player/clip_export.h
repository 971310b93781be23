// Clip export: one FFmpeg run that turns the open file and its cut and mute ranges
// into a new clip in the month folder of "Clips", with its progress shared with the
// player page, the thread body that runs it and hands the result over, and the
// start of that thread with the running-export count taken.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/edit_ranges.h"
#include "player/media_probe.h"

namespace kestrava {

// The new clip's path, or the reason in Russian.
using ExportResult = std::expected<std::filesystem::path, std::string>;

// The fraction done of an export, written by the export and read by the page.
class ExportProgress {
   public:
    float get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(float value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }

   private:
    mutable std::mutex mutex_;
    float value_ = 0.0f;
};

// The error text when the disk filled up during an export.
inline constexpr std::string_view kDiskFullText = "на диске не хватило места";

// Everything an export thread owns.
struct ExportJob {
    std::promise<ExportResult> result_sender;
    std::filesystem::path ffmpeg;
    std::filesystem::path file;
    std::vector<EditRange> cuts;
    std::vector<EditRange> mutes;
    std::vector<std::string> encoder_args;  // "-c:v", the codec, its quality options
    ProbeInfo probe;
    std::shared_ptr<ExportProgress> progress = std::make_shared<ExportProgress>();
    float volume_game = 1.0f;
    float volume_voice = 1.0f;
};

// Writes the clip; blocks for the whole FFmpeg run. On failure nothing of this
// export is left behind but the folders it made (and a partial file that could
// not be renamed, which the message names).
ExportResult export_clip(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                         const ProbeInfo& probe, const std::vector<EditRange>& cuts,
                         const std::vector<EditRange>& mutes, float volume_game, float volume_voice,
                         std::vector<std::string> encoder_args,
                         std::shared_ptr<ExportProgress> progress);

// Thread body: exports, copies the source's game into the clip's record, sends the
// result (dropped when nobody listens) and lowers running_exports exactly once,
// also when it ends by an exception (the receiver then finds the channel broken).
void export_thread(ExportJob job);

// Raises running_exports and runs export_thread on a detached thread. When the
// thread cannot be made, the count is lowered again and the job dropped, so the
// receiver finds the channel broken.
void start_export_thread(ExportJob job);

}  // namespace kestrava
