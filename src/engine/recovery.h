// The start-up thread: removes partial files an earlier run left, then turns every
// work folder of an interrupted ordinary recording into a file in "Recordings", one
// toast per folder. It reads no engine field: it works on the values handed to it.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_time.h"

namespace kestrava {

struct StartupInputs {
    std::filesystem::path media_root;             // out_dir in force at start
    std::optional<std::filesystem::path> ffmpeg;  // absent when none was found
    FileTime cutoff = 0;  // taken before the capture starts: this run's files are not older
    std::uint32_t fps = 60;
};

// The start stamp read back from a work folder's name ("2024-03-07_14-05-09" of
// "2024-03-07_14-05-09_042"); the stamp of `now` when the name holds none.
std::string folder_stamp(std::string_view name, const std::tm& now);

// When the folder came to be: its birth time where the file system keeps one, else its
// change time (never earlier than the birth); none when neither can be read.
std::optional<FileTime> folder_creation_time(const std::filesystem::path& folder);

// One result per work folder that had pieces, in name order: the new file or the error
// ("...; куски записи остались в <folder>"). Folders made at or after the cutoff are
// left alone; folders without pieces are deleted silently. A relative media root gives
// nothing.
std::vector<std::expected<std::filesystem::path, std::string>> recover_recordings(
    const std::filesystem::path& ffmpeg, const std::filesystem::path& media_root, FileTime cutoff,
    std::uint32_t fps);

// Thread body: purge the partial files, recover (with FFmpeg only), one toast each.
void startup_thread(StartupInputs inputs);

}  // namespace kestrava
