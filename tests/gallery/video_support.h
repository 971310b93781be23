// Helpers of the thumbnail tests: the real FFmpeg from PATH, short test videos
// made with it, frames read with it for comparison, wrapper scripts and
// last-write times.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::test {

// FFmpeg from PATH (absolute); the test fails when it is missing.
std::filesystem::path ffmpeg_path();

struct VideoSpec {
    double seconds = 1.0;
    int width = 320;
    int height = 180;
    int fps = 25;
    std::string format{"mp4"};  // "mp4", or "h264" for a raw stream without a container
};

// Encodes testsrc2 (libx264, one thread) into `out`.
void make_video(const std::filesystem::path& out, const VideoSpec& spec);

// The RGBA frame that FFmpeg gives for the extra arguments (before the thumbnail
// filter), e.g. {"-i", video} or {"-sseof", "-0.1", "-i", video}: 384 × 216.
std::vector<std::uint8_t> reference_frame(const std::vector<std::string>& input_args);

// Writes an executable shell script.
void write_script(const std::filesystem::path& path, std::string_view body);

// Sets a file's last-write time to now plus `offset` (may be negative).
void set_mtime_from_now(const std::filesystem::path& path, std::chrono::seconds offset);
// Sets a file's last-write time to whole seconds since 1970.
void set_mtime(const std::filesystem::path& path, std::int64_t unix_seconds);

// Mean absolute difference of the red, green and blue bytes of two RGBA pictures
// of one size.
double mean_abs_error(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The RGBA pixel at (x, y) of a 384-wide picture.
std::array<std::uint8_t, 4> pixel_at(std::span<const std::uint8_t> rgba, int x, int y);

}  // namespace kestrava::test
