// Making a video's thumbnail: one FFmpeg run that decodes one frame, scaled and
// padded to 384 × 216, as raw RGBA on its standard output, with the length read
// from its report; and the reuse of a valid thumbnail file before any run.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/run_with_timeout.h"
#include "gallery/thumbnail_cache.h"

namespace kestrava {

// How long one FFmpeg run for a thumbnail may take before it is killed.
inline constexpr std::chrono::seconds kThumbnailLimit{20};

// The filter that fits a picture inside 384 × 216 and pads it, centred, to that size.
std::string thumbnail_filter();

// FFmpeg's arguments for the frame at `seek` seconds ("1" or "0") of the video.
std::vector<std::string> thumbnail_args(std::string_view seek, const std::filesystem::path& video);

// The picture and length of one run's output: the length from the report
// (standard error, invalid UTF-8 replaced), the picture from exactly
// kThumbRgbaBytes of standard output. None when either is missing.
std::optional<Thumbnail> thumbnail_from_output(const ChildOutput& output);

// Runs FFmpeg at second 1 and, when that gives nothing, at second 0, each run
// limited to `limit`. None when both fail, and for a video path that is not
// absolute (FFmpeg would read a name like "concat:x" as a protocol).
std::optional<Thumbnail> make_thumbnail(const std::filesystem::path& ffmpeg,
                                        const std::filesystem::path& video,
                                        std::chrono::nanoseconds limit = kThumbnailLimit);

// The video's thumbnail from its valid file, else made by FFmpeg and stored in
// the file (storing failures are ignored: the picture is still given). None when
// nothing could be made, and when `thumb` has no folder.
std::optional<Thumbnail> load_or_make_thumbnail(const std::filesystem::path& ffmpeg,
                                                const std::filesystem::path& video,
                                                const std::filesystem::path& thumb,
                                                std::chrono::nanoseconds limit = kThumbnailLimit);

}  // namespace kestrava
