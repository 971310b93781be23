/*
 * Generates test videos with FFmpeg's synthetic sources and reads exported clips back as frame
 * numbers, JSON and sound levels. The generator and frame_numbers share one picture layout: 16
 * blocks across the top carry the frame number in binary, so the block constants, the frame width
 * and the row that is read must change together. Tools run through run_tool, which turns a timeout
 * or an unexpected error output into a test failure and still returns to its caller.
 */
#include "export_fixture.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gallery/run_with_timeout.h"
#include "video_support.h"

namespace kestrava::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kBlock = 40;
// 16 blocks of 40 pixels fill the 640-pixel width exactly and can show numbers up to 65535; the
// default 20 seconds at 30 fps need 0–599.
constexpr int kBlocks = 16;
constexpr int kSampleRate = 48000;

std::string run_tool(const fs::path& program, std::vector<std::string> args) {
    Command command{.program = program, .args = std::move(args)};
    auto output = run_with_timeout(std::move(command), std::chrono::seconds(300));
    if (!output) {
        ADD_FAILURE() << program << " did not finish";
        return {};
    }
    // Error text counts as a failure only when there is no output. Making a video prints nothing
    // to standard output, so there a single error line is enough.
    if (output->out.empty() && !output->err.empty()) ADD_FAILURE() << output->err;
    // The explicit move avoids copying what may be many megabytes of samples: a member of a local
    // is not moved on return by itself.
    return std::move(output->out);
}

fs::path ffprobe_path() { return ffmpeg_path().parent_path() / "ffprobe"; }

std::string fixture_name(FixtureSound sound, int seconds) {
    const char* kind = sound == FixtureSound::ThreeTracks ? "three"
                       : sound == FixtureSound::OneTrack  ? "one"
                                                          : "silent";
    return fmt::format("numbered-{}-{}s.mp4", kind, seconds);
}

}  // namespace

fs::path numbered_video(FixtureSound sound, int seconds) {
    const char* scratch = std::getenv("KESTRAVA_TEST_SCRATCH");
    const fs::path folder = fs::path(scratch != nullptr ? scratch : "/tmp") / "clip-export-media";
    fs::create_directories(folder);
    const fs::path out = folder / fixture_name(sound, seconds);
    // An existing file is reused as it is, so after a change to the recipe below the old file has
    // to be deleted by hand.
    if (fs::exists(out)) return out;
    // Made under a name of this process and renamed, so parallel tests never see
    // half a file.
    const fs::path temp = folder / fmt::format("{}.{}.mp4", out.stem().string(), getpid());
    // In rows 0–39, block floor(X/40) is bright (235) when that bit of frame number N is set and
    // dark (16) otherwise; the rest is grey. Frame 5, binary 101, lights blocks 0 and 2, columns
    // 0–39 and 80–119.
    const std::string picture = fmt::format(
        "color=c=black:s=640x360:r=30:d={},format=gray,"
        "geq=lum='if(lt(Y,40),if(bitand(N,pow(2,floor(X/{}))),235,16),128)'",
        seconds, kBlock);
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y",
                                  "-f",           "lavfi",     "-i",    picture};
    if (sound != FixtureSound::None) {
        args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("sine=f=440:d={}", seconds)});
    }
    if (sound == FixtureSound::ThreeTracks) {
        // Input 1 is the 440 Hz tone and input 2 the 880 Hz one. pan copies the mono tone to both
        // channels, and asplit is needed because a filter output can be consumed only once; the
        // voice is mapped directly and stays mono.
        args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("sine=f=880:d={}", seconds),
                                 "-filter_complex", "[1:a]pan=stereo|c0=c0|c1=c0,asplit=2[m][g]",
                                 "-map", "0:v", "-map", "[m]", "-map", "[g]", "-map", "2:a"});
    } else if (sound == FixtureSound::OneTrack) {
        args.insert(args.end(), {"-filter_complex", "[1:a]pan=stereo|c0=c0|c1=c0[m]", "-map", "0:v",
                                 "-map", "[m]"});
    }
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p"});
    if (sound != FixtureSound::None) args.insert(args.end(), {"-c:a", "aac", "-ar", "48000"});
    args.insert(args.end(), {"-f", "mp4", temp.string()});
    run_tool(ffmpeg_path(), std::move(args));
    std::error_code ec;
    // Replaces the target in one step within the same folder. If two processes made the video at
    // once, the later rename simply wins with equal content.
    fs::rename(temp, out, ec);
    EXPECT_FALSE(ec) << ec.message();
    return out;
}

std::vector<int> frame_numbers(const fs::path& video) {
    // Crops each frame to row 20, the middle of the 40-row band, which gives exactly 640 grey
    // bytes per frame.
    const std::string rows =
        run_tool(ffmpeg_path(), {"-hide_banner", "-loglevel", "error", "-i", video.string(), "-vf",
                                 fmt::format("format=gray,crop={}:1:0:20", kWidth), "-f",
                                 "rawvideo", "-pix_fmt", "gray", "-"});
    std::vector<int> numbers;
    for (std::size_t at = 0; at + kWidth <= rows.size(); at += kWidth) {
        int n = 0;
        for (int b = 0; b < kBlocks; ++b) {
            // Samples the centre of a block, for example column 100 for block 2, away from edges
            // blurred by compression. Without the cast, 235 would be negative where char is signed
            // and the bit would be lost.
            if (static_cast<unsigned char>(
                    rows[at + static_cast<std::size_t>(b * kBlock + kBlock / 2)]) > 128)
                n |= 1 << b;
        }
        numbers.push_back(n);
    }
    return numbers;
}

nlohmann::json probe_json(const fs::path& video) {
    const std::string text =
        run_tool(ffprobe_path(),
                 {"-v", "error", "-show_streams", "-show_format", "-of", "json", video.string()});
    // With exceptions off, unreadable output becomes a discarded value, which callers can test
    // with is_discarded.
    return nlohmann::json::parse(text, nullptr, false);
}

double peak_dbfs(const fs::path& video, int track, double from, double to) {
    const std::string pcm =
        run_tool(ffmpeg_path(), {"-hide_banner", "-loglevel", "error", "-i", video.string(), "-map",
                                 fmt::format("0:a:{}", track), "-ac", "1", "-ar",
                                 fmt::format("{}", kSampleRate), "-f", "f32le", "-"});
    const std::size_t count = pcm.size() / sizeof(float);
    const auto first = static_cast<std::size_t>(from * kSampleRate);
    // Limits the window to the samples decoded; 10 to 11 seconds means indexes 480000 to 527999.
    const auto last = std::min(count, static_cast<std::size_t>(to * kSampleRate));
    float peak = 0.0f;
    for (std::size_t i = first; i < last; ++i) {
        float v = 0.0f;
        std::memcpy(&v, pcm.data() + i * sizeof(float), sizeof(float));
        peak = std::max(peak, std::fabs(v));
    }
    // The logarithm of 0 is not finite, so -200 stands for silence; a window beyond the end of the
    // track gives the same value.
    return peak > 0.0f ? 20.0 * std::log10(peak) : -200.0;
}

}  // namespace kestrava::test
