/*
 * Builds media for the save tests with the real FFmpeg and reads facts back from finished files.
 * The two programs are looked up on PATH once and then run with a limit of 120 s. A ring is
 * recorded first and its files are re-dated afterwards, because the code under test takes segment
 * times from mtimes. Most problems are recorded as test failures and answered with an empty value,
 * so a caller goes on and should check what it got before indexing into it.
 */
#include "saves_support.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/capture_command.h"
#include "gallery/run_with_timeout.h"
#include "support/scratch.h"

namespace kestrava::test {

namespace {

// Walks PATH entry by entry: "/usr/bin:/bin" has its colon at 8, which gives "/usr/bin" and then
// drops 9 characters. Without a match the test is failed and an empty path returned.
std::filesystem::path on_path(std::string_view name) {
    const char* env = std::getenv("PATH");
    std::string_view path = env ? env : "";
    while (!path.empty()) {
        std::size_t colon = path.find(':');
        std::filesystem::path dir(std::string(path.substr(0, colon)));
        // Relative and empty entries are skipped, since they would depend on the working
        // directory.
        if (dir.is_absolute() && access((dir / name).c_str(), X_OK) == 0) return dir / name;
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    ADD_FAILURE() << name << " not on PATH";
    return {};
}

// A run without a result fails the test and gives empty text; the exit status is not looked at
// here. `want_out` picks stdout, otherwise stderr is returned.
std::string run_checked(const std::filesystem::path& program, std::vector<std::string> args,
                        bool want_out) {
    Command c;
    c.program = program;
    c.args = std::move(args);
    auto out = run_with_timeout(std::move(c), std::chrono::seconds(120));
    EXPECT_TRUE(out.has_value()) << program;
    if (!out) return {};
    return want_out ? out->out : out->err;
}

}  // namespace

std::filesystem::path ffmpeg_path() {
    // The search runs once per process, so a later change of PATH has no effect.
    static const std::filesystem::path p = on_path("ffmpeg");
    return p;
}
std::filesystem::path ffprobe_path() {
    static const std::filesystem::path p = on_path("ffprobe");
    return p;
}

void write_script(const std::filesystem::path& path, std::string_view body) {
    write_bytes(path, body);
    // chmod ignores the umask, so the script can be started directly through its #! line.
    chmod(path.c_str(), 0755);
}

void set_mtime(const std::filesystem::path& path, FileTime time) {
    timespec times[2] = {timespec_from_file_time(time), timespec_from_file_time(time)};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Input 0 is the test picture and inputs 1 to `tracks` are tones, all generated by FFmpeg, so no
// sample files are needed.
std::vector<std::string> make_ring(const std::filesystem::path& ring, const RingSpec& spec,
                                   FileTime last_mtime) {
    std::filesystem::create_directories(ring);
    std::vector<std::string> args{"-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  fmt::format("testsrc2=size=320x240:rate={}", spec.fps)};
    for (int t = 0; t < spec.tracks; ++t) {
        // The tones are 300, 500 and 700 Hz, so the tracks differ from each other.
        args.insert(args.end(),
                    {"-f", "lavfi", "-i",
                     fmt::format("sine=frequency={}:sample_rate=48000", 300 + 200 * t)});
    }
    // Without explicit maps FFmpeg would choose one audio stream by itself. The maps keep all the
    // tracks and fix their order after the video.
    args.insert(args.end(), {"-map", "0:v"});
    for (int t = 0; t < spec.tracks; ++t)
        args.insert(args.end(), {"-map", fmt::format("{}:a", t + 1)});
    // A keyframe at least once a second gives the segmenter places to cut, and without B-frames
    // packets are stored in display order.
    args.insert(args.end(), {"-t", fmt::format("{}", spec.seconds), "-c:v", "libx264", "-preset",
                             "ultrafast", "-g", fmt::format("{}", spec.fps), "-bf", "0"});
    if (spec.tracks > 0) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
    // The encoder name is used here to choose the segment layout; the picture is still encoded by
    // libx264, so no graphics card is needed.
    auto seg = segment_args(spec.matroska ? "av1_nvenc" : "libx264", 120, ring);
    args.insert(args.end(), seg.begin(), seg.end());
    run_checked(ffmpeg_path(), args, false);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(ring))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting relies on name order being recording order.
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Steps of 5 s back from the last file: with five names the first gets last_mtime - 20 s.
        set_mtime(ring / names[i],
                  last_mtime - static_cast<FileTime>(names.size() - 1 - i) * 50'000'000);
    }
    return names;
}

MediaFacts media_facts(const std::filesystem::path& file) {
    std::string text = run_checked(
        ffprobe_path(),
        {"-v", "error", "-show_entries",
         "format=duration:stream=codec_type:stream_tags=handler_name:stream_disposition=default",
         "-of", "json", file.string()},
        true);
    MediaFacts facts;
    // The last argument turns exceptions off, so bad output becomes a test failure that shows the
    // text.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        ADD_FAILURE() << "ffprobe said: " << text;
        return facts;
    }
    // ffprobe prints the duration as a JSON string, hence the conversion.
    facts.duration = std::stod(j["format"].value("duration", std::string("0")));
    for (const auto& s : j["streams"]) {
        if (s.value("codec_type", "") == "video") ++facts.video_streams;
        if (s.value("codec_type", "") != "audio") continue;
        // A stream without tags still adds an empty name, which keeps this list aligned with
        // audio_default.
        facts.audio_handlers.push_back(
            s.contains("tags") ? s["tags"].value("handler_name", std::string()) : std::string());
        facts.audio_default.push_back(s["disposition"].value("default", 0));
    }
    return facts;
}

// Hops from box to box by the stored sizes without entering them; a box starts with a 4-byte size
// and a 4-byte type.
std::vector<std::string> mp4_top_boxes(const std::filesystem::path& file) {
    std::string bytes = read_bytes(file);
    std::vector<std::string> boxes;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::uint64_t size = 0;
        // Sizes are big-endian. The cast stops bytes above 127 from being sign-extended.
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
        boxes.push_back(bytes.substr(at + 4, 4));
        // A size of 1 means that the real size follows as 64 bits after the type.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        // A smaller size could not move past the header and might loop for ever. This also ends
        // the walk at size 0, which means "up to the end of the file"; the type is already
        // recorded.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

std::string decode_errors(const std::filesystem::path& file) {
    Command c;
    c.program = ffmpeg_path();
    // Decoding into the null muxer reads all the data and writes no file.
    c.args = {"-v", "error", "-i", file.string(), "-f", "null", "-"};
    auto out = run_with_timeout(std::move(c), std::chrono::seconds(120));
    // Not empty, so a comparison with "" fails when FFmpeg could not run.
    if (!out) return "did not run";
    return out->err;
}

}  // namespace kestrava::test
