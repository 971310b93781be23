// Which spelling of the "filter graph from a file" option an FFmpeg understands:
// the version read from `ffmpeg -version` (pure), and a per-program cache that
// asks each FFmpeg once.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrava {

// How a filter graph kept in a file is handed to FFmpeg.
enum class GraphFileOption {
    Script,    // "-filter_complex_script <file>": FFmpeg before 7
    FromFile,  // "-/filter_complex <file>": FFmpeg 7 and later
};

// The option text itself: "-filter_complex_script" or "-/filter_complex".
std::string_view graph_file_option_text(GraphFileOption option);

// The major version of the first line "ffmpeg version <major>.<...>" of the
// report (a tag build's "n7.0" reads as 7); a development build ("ffmpeg version N-...") gives none
// with `development` set. Anything unreadable gives none.
struct FfmpegVersion {
    std::optional<int> major;
    bool development = false;
};
FfmpegVersion parse_ffmpeg_version(std::string_view report);

// 7 and later, and development builds, take FromFile; earlier versions and an
// unreadable report take Script.
GraphFileOption graph_file_option_for(const FfmpegVersion& version);

// Runs `<ffmpeg> -version` (at most 5 s) the first time a program is asked about and
// keeps the answer for the rest of the run; a program that does not answer counts
// as unreadable. Blocks: never call it on the UI thread.
GraphFileOption graph_file_option(const std::filesystem::path& ffmpeg);

}  // namespace kestrava
