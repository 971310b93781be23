// The FFmpeg command line of the capture: x11grab picture input, the piped sound,
// the video filter chain, the encoder and the segment muxer that writes the ring.
// Everything here is pure: it builds texts from its inputs and touches nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/monitor.h"
#include "engine/settings.h"

namespace kestrava {

// What x11grab records.
struct PictureSource {
    enum class Kind : std::uint8_t { Root, Monitor, Window };
    Kind kind = Kind::Root;
    Monitor monitor;                  // Kind::Monitor: its rectangle
    std::uint32_t window_id = 0;      // Kind::Window: the X window id
    std::int32_t capture_width = -2;  // Kind::Window: output size, -2/-2 = native size
    std::int32_t capture_height = -2;

    // The whole root window (no monitor known).
    static PictureSource whole_root();
    static PictureSource of_monitor(Monitor m);
    // `size` as window_capture_size gives it.
    static PictureSource of_window(std::uint32_t id, std::pair<std::int32_t, std::int32_t> size);
};

// The format of the sound written into FFmpeg's standard input (interleaved f32le)
// and the instant its first frame stands for. x11grab stamps each frame with the
// wall clock; the picture input is shifted back by `zero_us` and FFmpeg keeps the
// times as they come, so picture and sound share one time line whenever FFmpeg
// itself begins to read.
struct PipedAudio {
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;  // channels of the game sound
    std::int64_t zero_us = 0;    // wall clock of the sound's first frame, µs since 1970
};

struct CaptureCommandInput {
    std::string display;  // $DISPLAY, e.g. ":0"
    PictureSource source;
    std::optional<PipedAudio> audio;  // absent: no sound, "-nostdin"
    bool hdr = false;                 // never true on X11; the chain stays built
    float sdr_white = 200.0f;         // nits, used by the HDR chain only
    std::string render_node;          // VA-API device, e.g. /dev/dri/renderD128; may be empty
    std::filesystem::path ring;       // the ring folder, absolute
};

// The arguments after the program name, in order: head ("-copyts" with sound),
// picture input (behind "-itsoffset" with sound), audio or "-nostdin", "-vf", encoder arguments,
// "-g", AV1 extras, segment muxer arguments.
std::vector<std::string> capture_args(const Settings& settings, const CaptureCommandInput& input);

// The picture input: "-f x11grab -framerate F -draw_mouse C", the monitor's even
// rectangle or "-window_id ID" or nothing (whole root), then "-i" and `display`.
std::vector<std::string> x11grab_input_args(std::uint32_t fps, bool cursor,
                                            const PictureSource& source, std::string_view display);

// "mono", "stereo", "2.1", "quad", "5.0", "5.1", "6.1", "7.1", else "<n>c".
std::string channel_layout(std::uint64_t channels);

// "pan=" layout "|c0=c<first>|c1=c<first+1>...".
std::string pan_filter(std::uint64_t first, std::uint64_t count, std::string_view layout);

// The audio input from standard input and the audio output arguments; with three
// tracks the mix, the game sound and the microphone are split by a filter graph.
std::vector<std::string> audio_input_args(std::uint32_t rate, std::uint16_t channels,
                                          bool three_tracks);

// "-itsoffset" and minus `zero_us` in seconds with six decimals, e.g. "-1700000000.123456".
std::vector<std::string> picture_offset_args(std::int64_t zero_us);

// Each picture frame keeps the instant x11grab took it: passed on as it comes and
// counted in 1/90000 s. The segment muxer would otherwise have FFmpeg put the frames
// on a constant-rate grid of 1/fps, whose phase depends on when the capture started,
// moving each frame by up to a frame and a half, and differently as the grab's pace
// wanders. Empty for the AV1 row, which keeps its constant frame rate.
std::vector<std::string> picture_time_base_args(std::string_view codec);

// The monitor's scale to `height`: only when 0 < height < monitor height. The height
// rounded down to even, the width proportional (made even by adding 1).
std::optional<std::pair<std::uint32_t, std::uint32_t>> monitor_scale(const Monitor& monitor,
                                                                     std::uint32_t height);

// The capture size of a window shown on a monitor of `monitor_width` x `monitor_height`:
// -2/-2 (native) when either is 0 or `height` is 0; else min(height, monitor height)
// with the proportional width, both made even by taking 1.
std::pair<std::int32_t, std::int32_t> window_capture_size(std::uint32_t monitor_width,
                                                          std::uint32_t monitor_height,
                                                          std::uint32_t height);

// A float in its shortest decimal form that reads back as the same float, no exponent.
std::string shortest_float(float value);

// "-vf" with the filter chain, the encoder arguments, "-g" and the AV1 extras.
std::vector<std::string> video_args(const Settings& settings, const PictureSource& source, bool hdr,
                                    float sdr_white);

// The segment muxer writing `ring`/seg%04d.ts (or .mkv for AV1), wrapping after
// buffer_secs / 5 + buffer_secs / 300 + 2 files.
std::vector<std::string> segment_args(std::string_view codec, std::uint32_t buffer_secs,
                                      const std::filesystem::path& ring);

// The number of segment files in the ring.
std::uint32_t segment_wrap(std::uint32_t buffer_secs);

}  // namespace kestrava
