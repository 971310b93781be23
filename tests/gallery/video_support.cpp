/*
 * Runs FFmpeg from PATH to make test videos and raw comparison frames, and prepares or measures
 * the files and pictures around those runs. Both kinds of FFmpeg job build an argument list and
 * hand it to one runner, which returns the captured output. A missing program or a timeout is
 * recorded as a test failure and gives an empty result. Pictures are packed RGBA bytes, four per
 * pixel with no row padding, and the pixel helpers index them directly.
 */
#include "video_support.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "gallery/run_with_timeout.h"
#include "gallery/thumbnail_make.h"
#include "support/scratch.h"

namespace kestrava::test {
namespace {

// Relative and empty entries are skipped so that the result stays absolute. With PATH
// "/opt/bin::bin:/usr/bin" only /opt/bin and /usr/bin are tried, in that order.
std::filesystem::path on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? "" : path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path dir(rest.substr(0, colon));
        // Without a colon the entry was the last one, so the rest becomes empty and ends the loop.
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        const std::filesystem::path candidate = dir / name;
        if (dir.is_absolute() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    ADD_FAILURE() << name << " is not on PATH";
    return {};
}

ChildOutput run_ffmpeg(std::vector<std::string> args) {
    Command command{.program = ffmpeg_path(), .args = std::move(args)};
    auto output = run_with_timeout(std::move(command), std::chrono::seconds(120));
    if (!output) {
        ADD_FAILURE() << "FFmpeg did not finish";
        return {};
    }
    return *output;
}

}  // namespace

std::filesystem::path ffmpeg_path() {
    // PATH is searched on the first call only; later changes to it have no effect.
    static const std::filesystem::path path = on_path("ffmpeg");
    return path;
}

void make_video(const std::filesystem::path& out, const VideoSpec& spec) {
    std::filesystem::create_directories(out.parent_path());
    // The first -f belongs to the input and selects the generated source. The second one sets the
    // output format, so the extension of `out` does not matter.
    std::vector<std::string> args{"-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  fmt::format("testsrc2=size={}x{}:rate={}:duration={}", spec.width,
                                              spec.height, spec.fps, spec.seconds),
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "veryfast",
                                  "-threads",
                                  "1",
                                  "-pix_fmt",
                                  "yuv420p",
                                  "-f",
                                  spec.format,
                                  out.string()};
    const ChildOutput output = run_ffmpeg(std::move(args));
    ASSERT_TRUE(std::filesystem::exists(out)) << output.err;
}

std::vector<std::uint8_t> reference_frame(const std::vector<std::string>& input_args) {
    std::vector<std::string> args{"-hide_banner"};
    args.insert(args.end(), input_args.begin(), input_args.end());
    // These follow the caller's input arguments because FFmpeg applies options to the next file
    // named; the final "-" sends the frame to standard output.
    args.insert(args.end(), {"-frames:v", "1", "-vf", thumbnail_filter(), "-f", "rawvideo",
                             "-pix_fmt", "rgba", "-"});
    const ChildOutput output = run_ffmpeg(std::move(args));
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(output.out.size(), kThumbRgbaBytes) << output.err;
    return {output.out.begin(), output.out.end()};
}

void write_script(const std::filesystem::path& path, std::string_view body) {
    write_bytes(path, body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

void set_mtime_from_now(const std::filesystem::path& path, std::chrono::seconds offset) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += offset.count();
    // The first entry is the access time, the second the modification time. A symbolic link is
    // changed itself, not its target.
    const timespec times[2] = {now, now};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void set_mtime(const std::filesystem::path& path, std::int64_t unix_seconds) {
    const timespec time{.tv_sec = static_cast<time_t>(unix_seconds), .tv_nsec = 0};
    const timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

double mean_abs_error(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Far above 255, the largest possible mean, so a test with an upper bound fails on pictures
    // that cannot be compared.
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Alpha is left out of both sum and count: (10, 20, 30, 255) against (13, 20, 24, 0) gives
        // (3 + 0 + 6) / 3 = 3.
        if (i % 4 == 3) continue;
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        ++count;
    }
    return sum / static_cast<double>(count);
}

std::array<std::uint8_t, 4> pixel_at(std::span<const std::uint8_t> rgba, int x, int y) {
    // For x = 2, y = 1 this is (384 + 2) * 4 = 1544. The caller must keep both coordinates inside
    // the picture.
    const std::size_t at = (static_cast<std::size_t>(y) * kThumbWidth + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

}  // namespace kestrava::test
