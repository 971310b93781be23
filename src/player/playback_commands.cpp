/*
 * Works out where a decoding run starts and how large its frames are, and builds FFmpeg's argument
 * lists for picture, sound and waveform. Each list ends in "-", so FFmpeg writes raw data without
 * a header to stdout. The reader must therefore know the format beforehand, and a change to it
 * here needs the same change there.
 */
#include "player/playback_commands.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrava {
namespace {

constexpr std::uint64_t kMaxDecodeWidth = 1280;
// The tallest picture decoded; also within every GL's texture size limit.
constexpr std::uint64_t kMaxDecodeHeight = 4096;

// Seconds before the end where a run starts at the latest, so that FFmpeg still
// finds a frame to decode.
constexpr double kEndMargin = 0.1;
// How far back the end-of-file fallback starts.
constexpr double kFallbackBack = 1.0;

__extension__ using Wide = unsigned __int128;

// a * b / c in integer arithmetic without overflow, saturating.
std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // A product of two 64-bit values fits in 128 bits. `c` must not be 0.
    const Wide wide = static_cast<Wide>(a) * b / c;
    return wide > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(wide);
}

}  // namespace

DecodeSize decode_size(std::uint64_t width, std::uint64_t height) {
    width = std::max<std::uint64_t>(width, 1);
    const std::uint64_t w = std::min(width, kMaxDecodeWidth);
    const std::uint64_t s = mul_div(w, height, width);
    // The height is rounded down to an even number and is at least 2: 1366x768 scales to 1280x719,
    // which becomes 1280x718.
    const std::uint64_t h = s < 3 ? 2 : s & ~std::uint64_t{1};
    if (h > kMaxDecodeHeight) {
        // Too tall a picture is sized from its height instead: 1000x10000 gives 409x4096.
        return {std::max<std::uint64_t>(1, mul_div(width, kMaxDecodeHeight, height)),
                kMaxDecodeHeight};
    }
    return {w, h};
}

RunStart plan_run(double position, std::uint8_t step, bool playing, double duration,
                  std::span<const EditRange> cuts) {
    // A position inside a cut moves to the cut's end, but not past the end of the file.
    if (const EditRange* cut = range_at(cuts, position)) position = std::min(cut->end, duration);
    double start = std::min(position, duration - kEndMargin);
    if (playing) {
        step = 0;
    } else if (step == 1) {
        step = 2;
        // Only a paused run falls back. `position` stays as it is while decoding starts a second
        // earlier: 10.0 starts at 9.0.
        start = position - kFallbackBack;
    }
    // Positions near the beginning and very short files can give a negative start. The test also
    // replaces -0.0, which would be printed with a minus sign.
    if (start <= 0.0) start = 0.0;
    return {position, step, start_text(start)};
}

std::string start_text(double seconds) { return fmt::format("{:.3f}", seconds); }

// Frames per second of media: speed 2 gives 15, which is still 30 per second on screen. Speeds
// below 1 keep 30.
double picture_fps(double speed) { return 30.0 / std::max(speed, 1.0); }

std::string shortest_number(double value) { return fmt::format("{}", value); }

std::vector<std::string> picture_args(const PictureCommand& command) {
    // "-ss" stands before "-i" so that FFmpeg seeks in the input instead of decoding everything up
    // to the start.
    std::vector<std::string> args{
        "-hide_banner",
        "-loglevel",
        "error",
        "-hwaccel",
        command.probe_height > 1080 ? "auto" : "none",
        "-ss",
        command.start_text,
        "-i",
        command.file.string(),
        "-an",
        "-vf",
        fmt::format("fps={},scale={}:{}", shortest_number(picture_fps(command.speed)),
                    command.size.width, command.size.height)};
    if (!command.playing) args.insert(args.end(), {"-frames:v", "1"});
    // RGBA at the scaled size makes each frame width * height * 4 bytes, the block size by which
    // read_frames cuts the stream.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    return args;
}

std::vector<std::string> sound_args(const SoundCommand& command) {
    // Pads a late start and holes of the sound with silence (and trims overlaps),
    // since the raw samples carry no time stamps.
    const std::string timing =
        fmt::format("aresample=async=1:first_pts=0,atempo={}", shortest_number(command.speed));
    std::vector<std::string> args{
        "-hide_banner", "-loglevel",          "error", "-ss", command.start_text,
        "-i",           command.file.string()};
    // The two separate tracks are mixed only when a gain differs from 1; otherwise the first audio
    // track is played.
    const bool mixed =
        command.split_tracks && (command.volume_game != 1.0f || command.volume_voice != 1.0f);
    if (mixed) {
        // pan copies the voice track's first channel to both sides, and normalize=0 keeps amix
        // from lowering its inputs.
        args.insert(args.end(), {"-filter_complex",
                                 fmt::format("[0:a:1]volume={},aformat=channel_layouts=stereo[mg];"
                                             "[0:a:2]volume={},pan=stereo|c0=c0|c1=c0[mv];"
                                             "[mg][mv]amix=inputs=2:normalize=0,{}[a]",
                                             command.volume_game, command.volume_voice, timing),
                                 "-map", "[a]"});
    } else {
        args.insert(args.end(), {"-map", "0:a:0", "-af", timing});
    }
    args.insert(args.end(),
                {"-f", "f32le", "-ac", "2", "-ar", fmt::format("{}", command.rate), "-"});
    return args;
}

std::vector<std::string> waveform_args(const std::filesystem::path& file) {
    // Mono 16-bit samples at 8000 Hz, so one second of sound is 16000 bytes.
    return {"-v", "error", "-i",   file.string(), "-map",  "0:a:0", "-ac",
            "1",  "-ar",   "8000", "-f",          "s16le", "-"};
}

}  // namespace kestrava
