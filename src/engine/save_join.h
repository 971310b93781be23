// One join of a saver from the month folder to the final file: the folder, a free
// name, the join list, the FFmpeg run and the finishing of the ".part" companion.
// Shared by the replay save, the ordinary recording and the recovery at start.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/segment_join.h"

namespace kestrava {

struct SaveJoin {
    std::filesystem::path ffmpeg;
    std::filesystem::path kind_dir;  // absolute "<out_dir>/Replays" or ".../Recordings"
    std::string stamp;               // names the month folder and the file
    std::string prefix;              // "replay_" or "record_"
    std::string no_name_text;        // the error when all 999 names are taken
    // The list goes beside the segments under the output's stem ("<stem>.txt") and is
    // deleted after the run; otherwise request.list_path is used and kept.
    bool list_named_after_output = false;
    ConcatRequest request;  // list_path is filled here when list_named_after_output
};

// Runs the join; the final path, or the error text ("папка {}: {}", the no-name
// text, the list write error, FFmpeg's text, the finishing error). On every error
// the companion is gone.
std::expected<std::filesystem::path, std::string> run_save_join(SaveJoin job);

// The path made absolute against the current folder; unchanged when that fails.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace kestrava
