// The plan of a clip export, free of I/O: the kept pieces of the file, the filter
// graph that joins them and silences the muted ranges, FFmpeg's arguments, the
// progress lines it prints, and the clip's name and folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/edit_ranges.h"
#include "player/ffmpeg_version.h"

namespace kestrava {

// A kept piece of the source in seconds.
struct Segment {
    double start = 0.0;
    double end = 0.0;

    bool operator==(const Segment&) const = default;
};

// What the plan is made from.
struct ExportSource {
    double duration = 0.0;  // seconds, from the probe
    bool has_audio = false;
    bool split_tracks = false;           // mix, game and voice
    std::span<const EditRange> cuts{};   // sorted by start and merged
    std::span<const EditRange> mutes{};  // sorted and merged
    float volume_game = 1.0f;
    float volume_voice = 1.0f;
    std::string_view codec{};  // the video encoder, e.g. "libx264"
};

struct ExportPlan {
    std::vector<Segment> segments;  // shifted: the first begins at 0
    double seek = 0.0;              // where FFmpeg starts reading the source
    double length = 0.0;            // how much it reads from there
    double total = 0.0;             // the clip's length: the sum of the pieces
    std::size_t audio_inputs = 0;   // 0, 1 or 3
    std::string graph;              // the filter graph text
};

// The pieces between the cuts, in order, without those of 0.05 s or less.
std::vector<Segment> kept_segments(std::span<const EditRange> cuts, double duration);

// A gain as the shortest text that reads back as the same float: 1 → "1", 0.5 → "0.5".
std::string volume_text(float volume);

// "anull" without mutes, else "volume=0:enable='between(t,a,b)+...'".
std::string mute_filter(std::span<const Segment> shifted_mutes);

// The whole plan; "вырезано всё видео" when nothing longer than 0.05 s is kept.
std::expected<ExportPlan, std::string> plan_export(const ExportSource& source);

// The files and options the command line names.
struct ExportCommand {
    std::filesystem::path source{};      // absolute
    std::filesystem::path graph_file{};  // absolute
    std::filesystem::path part_file{};   // absolute
    std::span<const std::string> encoder_args{};
    GraphFileOption graph_option = GraphFileOption::Script;
    std::string_view render_node{};  // VA-API only; empty when there is none
};

// FFmpeg's arguments (without the program) for the plan.
std::vector<std::string> export_args(const ExportPlan& plan, const ExportSource& source,
                                     const ExportCommand& command);

// The value after "-c:v" in the encoder options; empty when there is none.
std::string_view encoder_codec(std::span<const std::string> encoder_args);

// The fraction done that one line of FFmpeg's progress report gives against the
// clip length `total`: "out_time_us=<number>", clamped to 0..1; none for any other
// line and for a value that does not read. A final "\r" is ignored.
std::optional<float> progress_from_line(std::string_view line, double total);

// The time stamp a clip keeps from its source's stem: one kind prefix removed, then
// at most 19 bytes when a character ends there.
std::string clip_stamp(std::string_view stem);

// The media folder a source belongs to: the parent of the nearest folder (or the
// path itself) named "Clips", "Replays" or "Recordings"; else the source's own
// folder, or "." when the path has none.
std::filesystem::path media_folder_of(const std::filesystem::path& source);

// Where a clip of `source` goes: its month folder under "Clips" and the name stem.
struct ClipPlace {
    std::filesystem::path folder;
    std::string stem;  // "clip_" and the stamp
};
ClipPlace clip_place(const std::filesystem::path& source);

}  // namespace kestrava
