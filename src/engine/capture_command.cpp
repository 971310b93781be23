/*
 * Builds FFmpeg's argument list for a capture from the settings and the chosen picture source.
 * capture_args fixes the order, because FFmpeg applies a per-file option to the next file named:
 * what stands before an "-i" shapes that input, and the rest shapes the output, whose path
 * segment_args puts last. Even picture sizes are reached in a different place for each kind of
 * source, and video_args relies on that when it picks its filters.
 */
#include "engine/capture_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "engine/encoders.h"

namespace kestrava {

namespace {

// Converts with the BT.709 matrix into limited range before the pixel format filter,
// so the picture matches the colour tags set at the end of the chain.
constexpr std::string_view kMatrix = "out_color_matrix=bt709:out_range=tv";
constexpr std::string_view kTags709 =
    "setparams=range=tv:colorspace=bt709:color_primaries=bt709:color_trc=bt709";
// setparams only labels frames and converts no pixel. This set is for the branch where the filter
// chain does no colour conversion, so its matrix label differs from the one above.
constexpr std::string_view kTags601 =
    "setparams=range=tv:colorspace=smpte170m:color_primaries=bt709:color_trc=iec61966-2-1";
// Sources whose size we do not choose are cut to even dimensions.
constexpr std::string_view kEvenCrop = "crop=trunc(iw/2)*2:trunc(ih/2)*2";

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out += sep;
        out += parts[i];
    }
    return out;
}

void append(std::vector<std::string>& to, std::vector<std::string> from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Linear input counts 1.0 as 80 nits. It goes through PQ to absolute brightness and back to linear
// with SDR white at 1.0, so the peak is 1000 nits in units of that white: 200 gives 5, while 600
// would give 1.67 and is raised to 2. sdr_white is a divisor and must be above 0.
std::string tone_mapping(float sdr_white) {
    float peak = std::max(1000.0f / sdr_white, 2.0f);
    return fmt::format(
        "zscale=tin=linear:pin=bt709:min=gbr:rin=full:t=smpte2084:p=bt709:m=gbr:npl=80,"
        "zscale=t=linear:npl={},tonemap=mobius:param=0.8:peak={}:desat=0,"
        "zscale=t=bt709:m=bt709:r=tv",
        shortest_float(sdr_white), shortest_float(peak));
}

// The native size, -2/-2, fails this test, so such a window is cropped to even instead of scaled
// and padded.
bool window_sized(const PictureSource& source) {
    return source.kind == PictureSource::Kind::Window && source.capture_width > 0 &&
           source.capture_height > 0;
}

}  // namespace

PictureSource PictureSource::whole_root() { return {}; }

PictureSource PictureSource::of_monitor(Monitor m) {
    PictureSource s;
    s.kind = Kind::Monitor;
    s.monitor = std::move(m);
    return s;
}

PictureSource PictureSource::of_window(std::uint32_t id,
                                       std::pair<std::int32_t, std::int32_t> size) {
    PictureSource s;
    s.kind = Kind::Window;
    s.window_id = id;
    s.capture_width = size.first;
    s.capture_height = size.second;
    return s;
}

std::vector<std::string> x11grab_input_args(std::uint32_t fps, bool cursor,
                                            const PictureSource& source, std::string_view display) {
    std::vector<std::string> args{
        "-f", "x11grab", "-framerate", fmt::format("{}", fps), "-draw_mouse", cursor ? "1" : "0"};
    switch (source.kind) {
        case PictureSource::Kind::Monitor:
            // Clearing the lowest bit grabs a 1367x769 monitor as 1366x768. video_args adds no
            // even crop for monitors, so the size has to be even here.
            args.insert(args.end(), {"-video_size",
                                     fmt::format("{}x{}", source.monitor.width & ~1u,
                                                 source.monitor.height & ~1u),
                                     "-grab_x", fmt::format("{}", source.monitor.x), "-grab_y",
                                     fmt::format("{}", source.monitor.y)});
            break;
        case PictureSource::Kind::Window:
            args.insert(args.end(), {"-window_id", fmt::format("{}", source.window_id)});
            break;
        case PictureSource::Kind::Root:
            break;
    }
    args.insert(args.end(), {"-i", std::string(display)});
    return args;
}

std::string channel_layout(std::uint64_t channels) {
    switch (channels) {
        case 1:
            return "mono";
        case 2:
            return "stereo";
        case 3:
            return "2.1";
        case 4:
            return "quad";
        case 5:
            return "5.0";
        case 6:
            return "5.1";
        case 7:
            return "6.1";
        case 8:
            return "7.1";
        default:
            return fmt::format("{}c", channels);
    }
}

// For example, first 2, count 2 and "stereo" give "pan=stereo|c0=c2|c1=c3".
std::string pan_filter(std::uint64_t first, std::uint64_t count, std::string_view layout) {
    std::string out = fmt::format("pan={}", layout);
    for (std::uint64_t i = 0; i < count; ++i) out += fmt::format("|c{}=c{}", i, first + i);
    return out;
}

std::vector<std::string> audio_input_args(std::uint32_t rate, std::uint16_t channels,
                                          bool three_tracks) {
    // One pipe carries all tracks side by side in each frame: the mix, the game sound, then one
    // microphone channel. With stereo that is 5 channels: 0-1 mix, 2-3 game, 4 microphone. The
    // writer of the pipe must use the same order.
    std::uint32_t inputs = three_tracks ? 2u * channels + 1u : channels;
    std::vector<std::string> args{
        "-f", "f32le", "-ar", fmt::format("{}", rate), "-ac", fmt::format("{}", inputs),
        "-i", "pipe:0"};
    if (three_tracks) {
        std::string layout = channel_layout(channels);
        args.insert(
            args.end(),
            {"-filter_complex",
             fmt::format("[1:a]{}[mix];[1:a]{}[game];[1:a]{}[mic]", pan_filter(0, channels, layout),
                         pan_filter(channels, channels, layout),
                         pan_filter(2u * channels, 1, "mono")),
             "-map", "0:v", "-map", "[mix]", "-map", "[game]", "-map", "[mic]"});
    }
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    // Audio streams count from 0 in the order mapped above, so index 2 is the mono microphone,
    // which gets half the bit rate of the others.
    if (three_tracks) args.insert(args.end(), {"-b:a:2", "96k"});
    return args;
}

std::vector<std::string> picture_offset_args(std::int64_t zero_us) {
    // Negating in unsigned arithmetic keeps even the smallest int64 value defined. The sign is
    // written apart from the digits, so -1500000 gives "1.500000" and 500000 gives "-0.500000".
    const std::uint64_t magnitude =
        zero_us < 0 ? 0 - static_cast<std::uint64_t>(zero_us) : static_cast<std::uint64_t>(zero_us);
    return {"-itsoffset", fmt::format("{}{}.{:06}", zero_us > 0 ? "-" : "", magnitude / 1'000'000,
                                      magnitude % 1'000'000)};
}

std::vector<std::string> picture_time_base_args(std::string_view codec) {
    // video_args already sets a constant frame rate mode for AV1, which a second mode here would
    // contradict.
    if (is_av1_codec(codec)) return {};
    return {"-fps_mode:v", "vfr", "-enc_time_base:v", "1:90000"};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> monitor_scale(const Monitor& monitor,
                                                                     std::uint32_t height) {
    if (height == 0 || height >= monitor.height) return std::nullopt;
    // 64-bit, so the product below cannot overflow. Scaling 1366x768 to 480 gives a width of 853,
    // raised to 854.
    std::uint64_t h = height & ~1u;
    std::uint64_t w = h * monitor.width / monitor.height;
    if (w % 2 != 0) ++w;
    return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::pair<std::int32_t, std::int32_t> window_capture_size(std::uint32_t monitor_width,
                                                          std::uint32_t monitor_height,
                                                          std::uint32_t height) {
    if (monitor_width == 0 || monitor_height == 0 || height == 0) return {-2, -2};
    std::uint64_t h = std::min(height, monitor_height);
    // The width follows from the height before that is made even. A 1366x768 monitor at height 480
    // gives 853, lowered to 852, where monitor_scale would give 854.
    std::uint64_t w = std::uint64_t{monitor_width} * h / monitor_height;
    w -= w % 2;
    h -= h % 2;
    // The largest even value an int32 holds, so the casts cannot turn negative and be taken for
    // the native size.
    constexpr std::uint64_t kMax = 0x7ffffffe;
    return {static_cast<std::int32_t>(std::min(w, kMax)),
            static_cast<std::int32_t>(std::min(h, kMax))};
}

std::string shortest_float(float value) {
    char buf[64];
    // to_chars ignores the locale. A decimal comma would be read as the end of a filter in the
    // chain.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buf, end);
}

std::vector<std::string> video_args(const Settings& settings, const PictureSource& source, bool hdr,
                                    float sdr_white) {
    const std::string_view codec = settings.codec;
    const bool window = source.kind == PictureSource::Kind::Window;
    const bool sized = window_sized(source);
    const std::optional<std::pair<std::uint32_t, std::uint32_t>> scale =
        source.kind == PictureSource::Kind::Monitor ? monitor_scale(source.monitor, settings.height)
                                                    : std::nullopt;

    std::vector<std::string> filters;
    if (window) filters.push_back(fmt::format("fps={}", settings.fps));
    // Only these sources can still be odd here: a monitor's rectangle was made even at the grab,
    // and a sized window is scaled and padded to its capture size.
    if ((window && !sized) || source.kind == PictureSource::Kind::Root) {
        filters.emplace_back(kEvenCrop);
    }

    if (!hdr && encoder_family(codec) == EncoderFamily::Nvenc && !scale && !sized) {
        // The encoder takes x11grab's frames as they are.
        filters.emplace_back(kTags601);
    } else {
        std::string size;
        if (scale) {
            size = fmt::format("scale={}:{}", scale->first, scale->second);
        } else if (sized) {
            // Fits the window inside the capture size without stretching it; the pad filter
            // further down fills the rest. An 800x800 window in 1920x1080 becomes 1080x1080 with
            // bars of 420 on the left and right.
            size =
                fmt::format("scale={}:{}:force_original_aspect_ratio=decrease:force_divisible_by=2",
                            source.capture_width, source.capture_height);
        }
        // HDR frames are resized as 32-bit float, before tone mapping squeezes their range; the
        // tone mapping then does the BT.709 conversion that kMatrix does in the other two cases.
        if (hdr) {
            filters.emplace_back("format=gbrpf32le");
            if (!size.empty()) filters.push_back(size);
            filters.push_back(tone_mapping(sdr_white));
        } else if (size.empty()) {
            // Even without a new size the scale filter is needed, as it carries the matrix and
            // range for the format conversion that follows.
            filters.push_back(fmt::format("scale={}", kMatrix));
        } else {
            filters.push_back(fmt::format("{}:{}", size, kMatrix));
        }
        filters.push_back(fmt::format("format={}", encoder_pixel_format(codec)));
        if (sized) {
            filters.push_back(fmt::format("pad={}:{}:(ow-iw)/2:(oh-ih)/2", source.capture_width,
                                          source.capture_height));
        }
        filters.emplace_back(kTags709);
        // The upload comes last because the filters above work on frames in system memory.
        if (auto upload = encoder_upload_filter(codec); !upload.empty()) {
            filters.emplace_back(upload);
        }
    }

    std::vector<std::string> args{"-vf", join(filters, ",")};
    append(args, encoder_args(codec, settings.quality));
    // A key frame at least every 5 s at the full frame rate, 300 frames at 60 fps, matching the
    // segment length: the muxer can start a new file only at a key frame.
    args.insert(args.end(), {"-g", fmt::format("{}", std::uint64_t{settings.fps} * 5)});
    if (is_av1_codec(codec)) args.insert(args.end(), {"-bf", "0", "-fps_mode", "cfr"});
    return args;
}

std::uint32_t segment_wrap(std::uint32_t buffer_secs) {
    // One file per 5 s, one spare per 5 minutes and two more, since the file being written has
    // overwritten the oldest. 60 s gives 12 + 0 + 2 = 14 files, 600 s gives 120 + 2 + 2 = 124.
    return buffer_secs / 5 + buffer_secs / 300 + 2;
}

std::vector<std::string> segment_args(std::string_view codec, std::uint32_t buffer_secs,
                                      const std::filesystem::path& ring) {
    // The segment muxer reads the name as a pattern: a literal "%" is written "%%".
    std::string folder;
    for (char c : ring.string()) {
        folder += c;
        if (c == '%') folder += '%';
    }
    const bool av1 = is_av1_codec(codec);
    // The time delta of 1 s lets a key frame that comes slightly early still open the next file;
    // otherwise the cut would wait for the following key frame.
    std::vector<std::string> args{"-f",
                                  "segment",
                                  "-segment_time",
                                  "5",
                                  "-segment_wrap",
                                  fmt::format("{}", segment_wrap(buffer_secs)),
                                  "-flush_packets",
                                  "1",
                                  "-segment_time_delta",
                                  "1"};
    if (av1) {
        // Each Matroska file starts its times anew, and a cluster is closed after 500 ms, which
        // bounds how much picture waits in an unfinished one.
        args.insert(args.end(), {"-reset_timestamps", "1", "-segment_format", "matroska",
                                 "-segment_format_options", "cluster_time_limit=500"});
    } else {
        // The muxer-level -flush_packets above does not reach the files the segment muxer
        // opens, so each segment would grow in large blocks and a still picture would reach
        // the disk only when its segment closes; a save would then wait for the ring far
        // longer than it needs. The segment format's own option flushes every packet.
        args.insert(args.end(),
                    {"-segment_format", "mpegts", "-segment_format_options", "flush_packets=1"});
    }
    // Only the folder is escaped: "%04d" must stay a pattern, which the muxer fills with the
    // wrapping file number.
    args.push_back((std::filesystem::path(folder) / (av1 ? "seg%04d.mkv" : "seg%04d.ts")).string());
    return args;
}

std::vector<std::string> capture_args(const Settings& settings, const CaptureCommandInput& input) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-xerror"};
    if (input.audio) args.emplace_back("-copyts");
    append(args, vaapi_device_args(settings.codec, input.render_node));
    // "-itsoffset" acts on the next input only, so it has to stand directly ahead of the picture's
    // arguments and not the sound's.
    if (input.audio) append(args, picture_offset_args(input.audio->zero_us));
    append(args, x11grab_input_args(settings.fps, settings.cursor, input.source, input.display));
    if (input.audio) {
        // The pipe holds separate tracks only when both sources are on; with one of them it is a
        // single track of the game sound's channel count.
        const bool three_tracks = settings.system_audio && settings.mic_mode != MicMode::Off;
        append(args, audio_input_args(input.audio->rate, input.audio->channels, three_tracks));
    } else {
        // Without piped sound, FFmpeg would otherwise read standard input for key commands.
        args.emplace_back("-nostdin");
    }
    append(args, video_args(settings, input.source, input.hdr, input.sdr_white));
    if (input.audio) append(args, picture_time_base_args(settings.codec));
    append(args, segment_args(settings.codec, settings.buffer_secs, input.ring));
    return args;
}

}  // namespace kestrava
