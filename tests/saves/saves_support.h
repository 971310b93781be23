// Shared helpers of the save tests: the real FFmpeg, synthetic segment rings made
// with the capture's own segment options, and facts read back from joined files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_time.h"

namespace kestrava::test {

// FFmpeg and ffprobe from PATH (absolute); the test fails when missing.
std::filesystem::path ffmpeg_path();
std::filesystem::path ffprobe_path();

// Writes an executable shell script.
void write_script(const std::filesystem::path& path, std::string_view body);

struct RingSpec {
    bool matroska = false;  // the AV1 ring layout (Matroska, timestamps reset)
    int tracks = 1;         // audio tracks: 0, 1 or 3
    int seconds = 16;       // recorded length
    std::uint32_t fps = 30;
};

// Records a synthetic ring into `ring` with the capture's segment options (5 s
// segments) and gives the segment names in recording order. Their mtimes are set 5 s
// apart, the last one at `last_mtime`.
std::vector<std::string> make_ring(const std::filesystem::path& ring, const RingSpec& spec,
                                   FileTime last_mtime);

// Sets a file's modification time.
void set_mtime(const std::filesystem::path& path, FileTime time);

struct MediaFacts {
    double duration = 0.0;                    // container duration
    std::vector<std::string> audio_handlers;  // per audio stream
    std::vector<int> audio_default;           // disposition.default per audio stream
    int video_streams = 0;
};
MediaFacts media_facts(const std::filesystem::path& file);

// The order of the top-level MP4 boxes, e.g. {"ftyp", "moov", "free", "mdat"}.
std::vector<std::string> mp4_top_boxes(const std::filesystem::path& file);

// Decodes the whole file; empty when FFmpeg printed nothing and exited 0.
std::string decode_errors(const std::filesystem::path& file);

}  // namespace kestrava::test
