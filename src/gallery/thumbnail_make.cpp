/*
 * Tries the cheapest source first: the stored file, then FFmpeg at second 1, then FFmpeg at second
 * 0. Each run goes through run_with_timeout, and a run counts as good only if its two outputs
 * yield both a length and a full picture. A newly made picture is stored for later calls before it
 * is returned.
 */
#include "gallery/thumbnail_make.h"

#include <fmt/format.h>

#include "platform/text.h"
#include "player/media_probe.h"

namespace kestrava {

// A 1440 × 1080 video is scaled by 0.2 to 288 × 216, then padded by (384 - 288) / 2 = 48 pixels on
// the left and right.
std::string thumbnail_filter() {
    return fmt::format(
        "scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/2",
        kThumbWidth, kThumbHeight, kThumbWidth, kThumbHeight);
}

// "-ss" stands before "-i" so that FFmpeg seeks in the input instead of decoding and discarding
// everything before that point.
std::vector<std::string> thumbnail_args(std::string_view seek, const std::filesystem::path& video) {
    return {"-hide_banner",
            "-ss",
            std::string(seek),
            "-i",
            video.string(),
            "-frames:v",
            "1",
            "-vf",
            thumbnail_filter(),
            "-f",
            "rawvideo",
            "-pix_fmt",
            "rgba",
            "-"};
}

std::optional<Thumbnail> thumbnail_from_output(const ChildOutput& output) {
    const auto duration = parse_duration(lossy_utf8(output.err));
    // A run that decoded no frame leaves standard output empty and is rejected here, even when its
    // report held a length.
    if (!duration || output.out.size() != kThumbRgbaBytes) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(output.out.data());
    return Thumbnail{.duration = *duration,
                     .rgba = std::vector<std::uint8_t>(bytes, bytes + output.out.size())};
}

std::optional<Thumbnail> make_thumbnail(const std::filesystem::path& ffmpeg,
                                        const std::filesystem::path& video,
                                        std::chrono::nanoseconds limit) {
    if (!video.is_absolute()) return std::nullopt;
    // Second 0 serves videos too short to have a frame at second 1. A timed-out run moves on too,
    // so one call can last about twice `limit`.
    for (const std::string_view seek : {"1", "0"}) {
        Command command;
        command.program = ffmpeg;
        command.args = thumbnail_args(seek, video);
        const auto output = run_with_timeout(std::move(command), limit);
        if (!output) continue;
        if (auto thumbnail = thumbnail_from_output(*output)) return thumbnail;
    }
    return std::nullopt;
}

std::optional<Thumbnail> load_or_make_thumbnail(const std::filesystem::path& ffmpeg,
                                                const std::filesystem::path& video,
                                                const std::filesystem::path& thumb,
                                                std::chrono::nanoseconds limit) {
    if (auto cached = load_thumbnail(video, thumb)) return cached;
    auto made = make_thumbnail(ffmpeg, video, limit);
    if (!made || !thumb.has_parent_path()) return std::nullopt;
    store_thumbnail(thumb, made->duration, made->rgba);
    return made;
}

}  // namespace kestrava
