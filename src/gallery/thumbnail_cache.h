// The thumbnail file kept for each video in the media folder's cache: the
// video's length as an 8-byte little-endian double, then a 384 × 216 JPEG. Its
// bytes, the rules that make a file valid for its video, and its reading and
// writing (through a temporary name, so a reader never sees a torn file).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

inline constexpr int kThumbWidth = 384;
inline constexpr int kThumbHeight = 216;
// RGBA bytes of one picture: 331,776.
inline constexpr std::size_t kThumbRgbaBytes =
    static_cast<std::size_t>(kThumbWidth) * kThumbHeight * 4;
inline constexpr int kThumbJpegQuality = 85;
// A larger file is not a thumbnail of ours and is never read (a real one is ~10 KB).
inline constexpr std::uintmax_t kThumbFileLimit = std::uintmax_t{1} << 20;

// A video's picture and length, as a thumbnail file or an FFmpeg run gives them.
struct Thumbnail {
    double duration = 0.0;           // seconds
    std::vector<std::uint8_t> rgba;  // kThumbRgbaBytes, rows top to bottom
};

// The file's bytes for a picture; none when the picture has the wrong byte count
// or cannot be encoded.
std::optional<std::string> thumbnail_file_bytes(double duration,
                                                std::span<const std::uint8_t> rgba);

// Reads a file's bytes: more than 8 bytes, and from offset 8 a JPEG that decodes
// without error or warning to exactly 384 × 216. None otherwise.
std::optional<Thumbnail> parse_thumbnail_file(std::string_view bytes);

// The video's thumbnail from its file, when the file is valid for it: both
// last-write times readable, the file's not earlier than the video's, the file a
// regular one of at most kThumbFileLimit bytes that parses. None otherwise,
// silently.
std::optional<Thumbnail> load_thumbnail(const std::filesystem::path& video,
                                        const std::filesystem::path& thumb);

// The temporary name a thumbnail is written under before it is renamed over
// `thumb`: ".<stem>.<pid>-<n>.thumb" in the same folder, from the stem's bytes.
std::filesystem::path thumbnail_temp_path(const std::filesystem::path& thumb, pid_t pid,
                                          std::uint64_t n);

// Writes the thumbnail file: creates its folder (and makes the media folder's
// ".cache" again when it lies under one), writes a temporary file beside it and
// renames it over `thumb`. False on any failure, which leaves no temporary file.
bool store_thumbnail(const std::filesystem::path& thumb, double duration,
                     std::span<const std::uint8_t> rgba);

}  // namespace kestrava
