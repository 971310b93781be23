// The media probe: FFmpeg run on a file with no output, and its stream report read
// for the length, the picture size and the audio tracks. Also the report readers on
// their own (the duration is what thumbnails read) and the body of the thread that
// probes a file for the player.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>

namespace kestrava {

struct ProbeInfo {
    double duration = 0.0;      // seconds, as FFmpeg reports it
    std::uint64_t width = 0;    // never 0
    std::uint64_t height = 0;   // never 0
    bool has_audio = false;     // at least one audio stream
    bool split_tracks = false;  // three or more: the program's three-track layout

    bool operator==(const ProbeInfo&) const = default;
};

// How long FFmpeg may run for one probe before it is killed.
inline constexpr std::chrono::seconds kMediaProbeLimit{30};

// The duration of an FFmpeg report: the first line that starts, after blanks, with
// "Duration: ", up to its first comma, read as colon-separated parts
// (total = total * 60 + part). "N/A", a missing blank or no such line give none.
std::optional<double> parse_duration(std::string_view text);

// The report part that describes `input`: the text after the header line's
// "from '<input>':", byte for byte, so the echoed file name is never read as a
// report line; the whole text when there is no such header.
std::string_view report_after_header(std::string_view text, std::string_view input);

// Reads a whole report (already valid UTF-8) of the file `input`: the duration, the
// size of the first video stream line and the count of audio stream lines. Only
// stream lines ("Stream #...: Video:" / ": Audio:") count, never tags or titles.
std::optional<ProbeInfo> parse_probe_report(std::string_view text, std::string_view input);

// The first size token of a line ("1920x1080", "+1280x+720"); none when no token
// passes, or when the first passing one has a zero side.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_picture_size(std::string_view line);

// Runs `ffmpeg -hide_banner -i <file>` for at most kMediaProbeLimit and reads its report.
// Any failure gives none, silently. Any thread may call it.
std::optional<ProbeInfo> probe_media(const std::filesystem::path& ffmpeg,
                                     const std::filesystem::path& file);

// Thread body: probes the file and sends the result (also none) once. A receiver
// that is gone drops it.
void probe_thread(std::promise<std::optional<ProbeInfo>> sender, std::filesystem::path ffmpeg,
                  std::filesystem::path file);

}  // namespace kestrava
