/*
 * Turns cut and mute ranges into FFmpeg's filter graph and command line, and derives the clip's
 * name and folder, without running anything. plan_export inverts the cuts into kept pieces, moves
 * pieces and mutes onto a timeline that begins at the first kept piece, and has filter_graph write
 * the text. export_args needs that plan together with the ExportSource it was made from, since the
 * seek and the audio maps come from the plan but the audio and pixel options from the source. The
 * labels [v], [o0], [o1] and so on tie graph and arguments together.
 */
#include "player/export_plan.h"

#include <fmt/core.h>

#include <charconv>
#include <cmath>

#include "engine/encoders.h"
#include "gallery/media_names.h"
#include "platform/text.h"

namespace kestrava {

namespace {

// Pieces this short or shorter are dropped.
constexpr double kShortestPiece = 0.05;
// The bytes of a stamp: "2025-03-12_14-05-33".
constexpr std::size_t kStampBytes = 19;

// The source's audio parts, one text per audio input of the graph.
std::vector<std::string> audio_input_texts(const ExportSource& source) {
    if (!source.has_audio) return {};
    if (!source.split_tracks) return {"[0:a:0]"};
    const std::string game = volume_text(source.volume_game);
    const std::string voice = volume_text(source.volume_voice);
    // At unit gains the ready mix in track 0 is used as it is. Otherwise the mix is rebuilt from
    // tracks 1 and 2: pan copies the voice's first channel to both sides, and normalize=0 stops
    // amix from scaling its inputs down.
    std::string mix = source.volume_game == 1.0f && source.volume_voice == 1.0f
                          ? std::string("[0:a:0]")
                          : fmt::format(
                                "[0:a:1]volume={},aformat=channel_layouts=stereo[mg];"
                                "[0:a:2]volume={},pan=stereo|c0=c0|c1=c0[mv];"
                                "[mg][mv]amix=inputs=2:normalize=0",
                                game, voice);
    return {std::move(mix), fmt::format("[0:a:1]volume={}", game),
            fmt::format("[0:a:2]volume={}", voice)};
}

std::vector<Segment> shifted_mutes(std::span<const EditRange> mutes, double seek) {
    std::vector<Segment> out;
    for (const EditRange& m : mutes) {
        // With a seek of 5, a mute of 12–14 becomes 7–9 and one of 3–8 becomes -2–3; a mute that
        // ends by the seek point is dropped. The negative start does no harm, as t begins at about
        // 0.
        if (m.end - seek > 0) out.push_back({m.start - seek, m.end - seek});
    }
    return out;
}

std::string filter_graph(const std::vector<Segment>& segments,
                         const std::vector<std::string>& audio, const std::string& mute,
                         std::string_view codec) {
    const std::size_t n = segments.size();
    // A graph label can feed just one input, so each stream is split into n copies, one for each
    // kept piece.
    std::string g = fmt::format("[0:v]split={}", n);
    for (std::size_t i = 0; i < n; ++i) g += fmt::format("[v{}]", i);
    for (std::size_t t = 0; t < audio.size(); ++t) {
        // A text ending in a label, such as "[0:a:0]", takes the next filter directly; one ending
        // in a filter, such as "volume=0.5", needs a comma to chain on. The mute comes before the
        // trims because its times are on the timeline of the whole read, not of a single piece.
        const std::string_view sep = audio[t].ends_with(']') ? "" : ",";
        g += fmt::format(";{}{}{},asplit={}", audio[t], sep, mute, n);
        for (std::size_t i = 0; i < n; ++i) g += fmt::format("[a{}_{}]", t, i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Segment& s = segments[i];
        // trim lets the old timestamps through, so setpts restarts each piece at 0, where concat
        // expects it to begin.
        g += fmt::format(";[v{}]trim=start={:.3f}:end={:.3f},setpts=PTS-STARTPTS[vv{}]", i, s.start,
                         s.end, i);
        for (std::size_t t = 0; t < audio.size(); ++t) {
            g += fmt::format(";[a{}_{}]atrim=start={:.3f}:end={:.3f},asetpts=PTS-STARTPTS[aa{}_{}]",
                             t, i, s.start, s.end, t, i);
        }
    }
    g += ';';
    // concat takes its inputs piece by piece, video before audio: two pieces with one track give
    // [vv0][aa0_0][vv1][aa0_1].
    for (std::size_t i = 0; i < n; ++i) {
        g += fmt::format("[vv{}]", i);
        for (std::size_t t = 0; t < audio.size(); ++t) g += fmt::format("[aa{}_{}]", t, i);
    }
    // A VA-API encoder takes its frames on the device: the joined picture is
    // converted and uploaded first.
    const bool upload = encoder_family(codec) == EncoderFamily::Vaapi;
    // The final picture is named [v] on both paths, so export_args can map it without knowing
    // about the upload.
    g += fmt::format("concat=n={}:v=1:a={}{}", n, audio.size(), upload ? "[vcat]" : "[v]");
    for (std::size_t t = 0; t < audio.size(); ++t) g += fmt::format("[o{}]", t);
    if (upload) {
        g += fmt::format(";[vcat]format={},{}[v]", encoder_pixel_format(codec),
                         encoder_upload_filter(codec));
    }
    return g;
}

std::string_view after_prefix(std::string_view stem) {
    auto strip = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (stem.starts_with(prefix)) return stem.substr(prefix.size());
        return std::nullopt;
    };
    if (stem.size() >= 7) {
        // The longer prefixes have seven bytes, hence the split by length. One prefix is removed
        // at most: "clip_clip_a" gives "clip_a".
        for (std::string_view prefix : {"replay_", "clip_", "record_"}) {
            if (auto rest = strip(prefix)) return *rest;
        }
    } else if (stem.size() >= 5) {
        if (auto rest = strip("clip_")) return *rest;
    }
    return stem;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// Walks the cuts with a cursor at the end of what has been removed so far, so they must be sorted
// by start. Cuts 0–5 and 20–30 in a 60-second file leave 5–20 and 30–60.
std::vector<Segment> kept_segments(std::span<const EditRange> cuts, double duration) {
    std::vector<Segment> pieces;
    double cursor = 0.0;
    for (const EditRange& cut : cuts) {
        if (cut.start > cursor) pieces.push_back({cursor, std::fmin(cut.start, duration)});
        // fmax keeps the cursor from moving back when a cut lies inside an earlier one.
        cursor = std::fmax(cursor, cut.end);
    }
    if (duration > cursor) pieces.push_back({cursor, duration});
    // The negated comparison also removes a piece whose length is NaN, or negative because a cut
    // lies past the end of the file.
    std::erase_if(pieces, [](const Segment& s) { return !(s.end - s.start > kShortestPiece); });
    return pieces;
}

std::string volume_text(float volume) { return fmt::format("{}", volume); }

std::string mute_filter(std::span<const Segment> shifted) {
    if (shifted.empty()) return "anull";
    std::string terms;
    for (const Segment& m : shifted) {
        if (!terms.empty()) terms += '+';
        terms += fmt::format("between(t,{:.3f},{:.3f})", m.start, m.end);
    }
    // The sum of the between terms is nonzero inside any mute, which enables the zero volume
    // there. The quotes keep the commas of the expression from being read as filter separators.
    return fmt::format("volume=0:enable='{}'", terms);
}

// For kept pieces 5–20 and 30–60, seek is 5, length 55 and total 45, and the pieces become 0–15
// and 25–55. Length still includes the gap between them, because FFmpeg has to read through it.
std::expected<ExportPlan, std::string> plan_export(const ExportSource& source) {
    std::vector<Segment> segments = kept_segments(source.cuts, source.duration);
    if (segments.empty()) return std::unexpected(std::string("вырезано всё видео"));
    ExportPlan plan;
    plan.seek = segments.front().start;
    plan.length = segments.back().end - plan.seek;
    for (Segment& s : segments) {
        plan.total += s.end - s.start;
        s.start -= plan.seek;
        s.end -= plan.seek;
    }
    const std::vector<std::string> audio = audio_input_texts(source);
    plan.audio_inputs = audio.size();
    plan.graph = filter_graph(segments, audio, mute_filter(shifted_mutes(source.mutes, plan.seek)),
                              source.codec);
    plan.segments = std::move(segments);
    return plan;
}

std::vector<std::string> export_args(const ExportPlan& plan, const ExportSource& source,
                                     const ExportCommand& command) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error",
                                  "-nostats",     "-progress", "pipe:1"};
    for (std::string& a : vaapi_device_args(source.codec, command.render_node))
        args.push_back(std::move(a));
    // -ss and -t stand before -i and so apply to the input: timestamps then restart near 0 at the
    // seek point, which the shifted times in the graph rely on.
    args.insert(args.end(), {"-ss", fmt::format("{:.3f}", plan.seek), "-t",
                             fmt::format("{:.3f}", plan.length), "-i", command.source.string(),
                             std::string(graph_file_option_text(command.graph_option)),
                             command.graph_file.string(), "-map", "[v]"});
    for (std::size_t t = 0; t < plan.audio_inputs; ++t) {
        args.push_back("-map");
        args.push_back(fmt::format("[o{}]", t));
    }
    if (source.has_audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    if (source.has_audio && source.split_tracks) {
        // The option for a single stream overrides the general 192k, so the third track, the
        // voice, gets 96k. The mix alone is marked as default.
        args.insert(args.end(), {"-b:a:2", "96k", "-disposition:a:0", "default", "-disposition:a:1",
                                 "0", "-disposition:a:2", "0", "-metadata:s:a:0",
                                 "handler_name=Игра и голос", "-metadata:s:a:1",
                                 "handler_name=Игра", "-metadata:s:a:2", "handler_name=Голос"});
    }
    args.insert(args.end(), command.encoder_args.begin(), command.encoder_args.end());
    // A VA-API picture is already in the device's format.
    if (encoder_family(source.codec) != EncoderFamily::Vaapi)
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    args.insert(args.end(),
                {"-movflags", "+faststart", "-f", "mp4", "-y", command.part_file.string()});
    return args;
}

std::string_view encoder_codec(std::span<const std::string> encoder_args) {
    // Stopping one short of the end skips a trailing "-c:v" that has no value. The returned view
    // points into the caller's strings and must not outlive them.
    for (std::size_t i = 0; i + 1 < encoder_args.size(); ++i) {
        if (encoder_args[i] == "-c:v") return encoder_args[i + 1];
    }
    return {};
}

std::optional<float> progress_from_line(std::string_view line, double total) {
    constexpr std::string_view key = "out_time_us=";
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(key)) return std::nullopt;
    const std::string_view rest = line.substr(key.size());
    double value = 0.0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    // The value is in microseconds: 9000000 against a total of 45 gives 0.2. A total of 0 can make
    // this NaN, which fmax below turns into 0.
    const double fraction = (value / 1'000'000.0) / total;
    return static_cast<float>(std::fmin(std::fmax(fraction, 0.0), 1.0));
}

std::string clip_stamp(std::string_view stem) {
    const std::string_view rest = after_prefix(stem);
    // A continuation byte at position 19 means a character straddles the limit; the text is then
    // kept whole rather than cut in the middle of it.
    if (rest.size() > kStampBytes && !is_continuation_byte(rest[kStampBytes]))
        return std::string(rest.substr(0, kStampBytes));
    return std::string(rest);
}

std::filesystem::path media_folder_of(const std::filesystem::path& source) {
    // Climbs from the file upwards, so the innermost matching folder wins: "/v/Replays/a/b.mp4"
    // gives "/v".
    for (std::filesystem::path p = source; p.has_relative_path(); p = p.parent_path()) {
        const std::string name = p.filename().string();
        if (name == "Clips" || name == "Replays" || name == "Recordings") return p.parent_path();
        if (p.parent_path() == p) break;
    }
    const std::filesystem::path folder = source.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

ClipPlace clip_place(const std::filesystem::path& source) {
    const std::string stem = lossy_utf8(name_stem(source.filename().string()));
    const std::string stamp = clip_stamp(stem);
    // Folder and name come from the same stamp, so a clip is filed by its source's stamp and not
    // by the time of the export.
    return {month_dir(clips_dir(media_folder_of(source)), stamp), fmt::format("clip_{}", stamp)};
}

}  // namespace kestrava
