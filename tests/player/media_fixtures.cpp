/*
 * Makes small media files with FFmpeg, keeps them in the build folder for later calls, and runs
 * FFmpeg to count what it writes. player_fixture is the store, three_track_file is one recipe
 * passed through it, and run_counting drains a child's output before it collects the exit status.
 * Problems are recorded as non-fatal test failures, so the functions still return and callers go
 * on.
 */
#include "media_fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "video_support.h"

namespace kestrava::test {

std::filesystem::path player_fixture(std::string_view name, const std::vector<std::string>& args) {
    const char* bin = std::getenv("KESTRAVA_TEST_BIN");
    const std::filesystem::path dir =
        std::filesystem::path(bin != nullptr ? bin : ".") / "player_fixtures";
    const std::filesystem::path path = dir / name;
    // The name alone is the key: new `args` do not remake a file that exists, so a changed recipe
    // needs another name or an emptied folder.
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(dir);
    // The process id keeps parallel runs apart, and the extension stays last because FFmpeg picks
    // the container by it: process 42 writes "a b.mkv" as ".42.a b.mkv".
    const std::filesystem::path part =
        dir / fmt::format(".{}.{}{}", getpid(), path.stem().string(), path.extension().string());
    Command command{.program = ffmpeg_path(), .args = {"-hide_banner", "-loglevel", "error", "-y"}};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.args.push_back(part.string());
    auto child = spawn(command);
    EXPECT_TRUE(child) << (child ? "" : child.error());
    if (!child) return path;
    auto status = child->wait();
    EXPECT_TRUE(status && status->success()) << "FFmpeg could not make " << name;
    std::error_code ec;
    // On POSIX this replaces an existing target, so it does not fail when another process got
    // there first.
    std::filesystem::rename(part, path, ec);
    EXPECT_FALSE(ec) << ec.message();
    return path;
}

std::filesystem::path three_track_file() {
    const auto sine = [](double amplitude, int hz, bool stereo) {
        // aevalsrc takes one expression per channel, parted by "|"; the wave given twice makes
        // stereo with equal sides.
        const std::string wave = fmt::format("{}*sin(2*PI*{}*t)", amplitude, hz);
        return fmt::format("aevalsrc={}{}:s=48000:d=3", wave, stereo ? "|" + wave : "");
    };
    // The -map order fixes the track numbers: inputs 1, 2 and 3 become sound tracks 0, 1 and 2.
    return player_fixture(
        "a b.mkv", {"-f",       "lavfi",    "-i",       "testsrc2=size=64x36:rate=30:duration=3",
                    "-f",       "lavfi",    "-i",       sine(0.1, 440, true),
                    "-f",       "lavfi",    "-i",       sine(0.5, 660, true),
                    "-f",       "lavfi",    "-i",       sine(0.9, 880, false),
                    "-map",     "0:v",      "-map",     "1:a",
                    "-map",     "2:a",      "-map",     "3:a",
                    "-c:v",     "libx264",  "-preset",  "ultrafast",
                    "-threads", "1",        "-pix_fmt", "yuv420p",
                    "-c:a",     "pcm_s16le"});
}

CountedRun run_counting(const std::vector<std::string>& args) {
    CountedRun result;
    auto child = spawn(Command{.program = ffmpeg_path(),
                               .args = args,
                               .in = Stdio::Null,
                               .out = Stdio::Pipe,
                               .err = Stdio::Null});
    EXPECT_TRUE(child) << (child ? "" : child.error());
    if (!child) return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::array<char, 65536> buffer;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{.fd = child->stdout_fd(), .events = POLLIN, .revents = 0};
        // Wakes at least once a second, so the deadline is checked even while FFmpeg writes
        // nothing.
        if (poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = read(child->stdout_fd(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero means that FFmpeg closed its output; other read errors end the loop too.
        if (n <= 0) break;
        result.bytes += static_cast<std::uint64_t>(n);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "FFmpeg did not finish within a minute";
        // Needed before the wait below, which could otherwise last as long as the stuck process.
        child->kill();
    }
    if (auto status = child->wait()) result.status = *status;
    return result;
}

}  // namespace kestrava::test
