/*
 * Checks the FFmpeg argument list that capture settings turn into, and the small functions that do
 * its arithmetic and naming. A golden row changes a common base through its setup, build() passes
 * the result to capture_args(), and the list is compared word by word with the row's expected
 * text. Those texts are mostly joined from shared string pieces, so a change to one piece moves
 * many rows at once. The tests after the table call the helpers directly, for the limits and odd
 * inputs that a full command line would show poorly: sizes, float text, channel layouts, time
 * offsets and encoder names.
 */
#include "engine/capture_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/encoders.h"

namespace kestrava {
namespace {

// Splits at whitespace, so a run of blanks counts as one, but a missing blank glues two arguments
// together. An argument that itself contains a blank cannot be written in the table.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Pieces for the front of the command end with a blank and those for the back begin with one, so
// that they can be joined directly. This one has to stay above kSoundHead, which is built from it
// in order of definition.
const std::string kHead = "-hide_banner -loglevel error -xerror ";
// With sound: FFmpeg keeps the input times, the picture shifted back to the sound's zero.
const std::string kSoundHead = kHead + "-copyts -itsoffset -1700000000.123456 ";
// With sound: each picture frame keeps its own time, in 1/90000 s.
const std::string kFrameTimes = " -fps_mode:v vfr -enc_time_base:v 1:90000";
// The grab of the base monitor, with its size and position spelled out. Rows with another monitor,
// rate or cursor setting write their own version.
const std::string kMon1080 =
    "-f x11grab -framerate 60 -draw_mouse 1 -video_size 1920x1080 -grab_x 0 -grab_y 0 -i :0 ";
// The same folder is written out again in kSeg26 and in several rows, so a change here has to be
// made there too.
const std::string kRing = "/data/v/.cache/buffer/1700000000000";
// The wrap number makes FFmpeg reuse file names, here seg0000 to seg0025, so the ring stays
// bounded. The base's 120 s need 24 segments of 5 s, and 2 are spare. The longer rows have more to
// spare: 600 s is 120 + 4 and 1800 s is 360 + 8.
const std::string kSeg26 =
    " -f segment -segment_time 5 -segment_wrap 26 -flush_packets 1 -segment_time_delta 1 "
    "-segment_format mpegts -segment_format_options flush_packets=1 "
    "/data/v/.cache/buffer/1700000000000/seg%04d.ts";
// The key frame distance is 60 fps times 5 s = 300 frames, which matches the segment length; the
// segment muxer cuts at key frames. The quality of 23 goes to -cq here, to -crf for software
// encoders and to -qp for VA-API.
const std::string kNvenc = " -c:v h264_nvenc -preset p4 -rc vbr -cq 23 -b:v 0 -spatial-aq 1 -g 300";
const std::string kX264 = " -c:v libx264 -preset veryfast -crf 23 -g 300";
// Options for the scale filter, without a leading colon: rows write "scale=" before it, or
// "scale=1280:720:" when the size changes as well.
const std::string kM = "out_color_matrix=bt709:out_range=tv";
// setparams labels the frames and converts nothing, so this label belongs after a filter that
// really produced BT.709 in limited range: scale with kM, or the tone mapping chain.
const std::string kT709 =
    "setparams=range=tv:colorspace=bt709:color_primaries=bt709:color_trc=bt709";
const std::string kT601 =
    "setparams=range=tv:colorspace=smpte170m:color_primaries=bt709:color_trc=iec61966-2-1";
// Cuts an odd last column or row off, 1365 to 1364 for example. It is used where the size is not
// known when the command is built.
const std::string kCrop = "crop=trunc(iw/2)*2:trunc(ih/2)*2";
// Stops right after "npl=", so that a row can append its white level and the tonemap filter.
// kTone2 then starts with ":desat=0", which is still an option of that tonemap filter.
const std::string kTone1 =
    "zscale=tin=linear:pin=bt709:min=gbr:rin=full:t=smpte2084:p=bt709:m=gbr:npl=80,"
    "zscale=t=linear:npl=";
const std::string kTone2 = ":desat=0,zscale=t=bt709:m=bt709:r=tv";

// The name also becomes the end of the GoogleTest name, so it has to be unique and made of
// letters, digits and underscores.
struct GoldenRow {
    std::string name;
    std::function<void(Settings&, CaptureCommandInput&)> setup;
    std::string expected;
};

// Base of every row: monitor 0 at 0,0 of 1920x1080, 60 fps, cursor on, h264_nvenc at
// quality 23, 120 s, no sound; rows change what they are about.
std::vector<std::string> build(const GoldenRow& row) {
    // The row's setup runs last, so it can override anything set here. in.audio stays empty unless
    // with_sound() fills it; without sound the command carries -nostdin, while with sound standard
    // input is needed for the samples of pipe:0.
    Settings s;
    s.system_audio = false;
    s.mic_mode = MicMode::Off;
    CaptureCommandInput in;
    in.display = ":0";
    in.source = PictureSource::of_monitor(Monitor{"DP-1", 0, 0, 1920, 1080});
    in.ring = kRing;
    row.setup(s, in);
    return capture_args(s, in);
}

// The settings choose the tracks and PipedAudio describes the stream, so both are set together.
// With system sound and microphone the pipe carries the mix, the game and one microphone channel
// side by side: 2 channels become 2 + 2 + 1 = 5, 6 become 13 and 9 become 19. With a single source
// the pipe has just the given number. The start time, in microseconds, is what appears as
// -itsoffset -1700000000.123456.
void with_sound(Settings& s, CaptureCommandInput& in, bool system, MicMode mic,
                std::uint16_t channels) {
    s.system_audio = system;
    s.mic_mode = mic;
    in.audio = PipedAudio{48000, channels, 1'700'000'000'123'456};
}

// The filter chain for a window with a chosen output size. The picture is fitted inside with its
// proportions kept, then padded to the exact size, so the frame size stays fixed when the window
// changes. A 1000x1000 window in 1920:1080 becomes 1080x1080 with bars of 420 on the left and
// right.
std::string window_vf(const std::string& size_w_h, const std::string& fmt) {
    return "fps=60,scale=" + size_w_h +
           ":force_original_aspect_ratio=decrease:force_divisible_by=2:" + kM + ",format=" + fmt +
           ",pad=" + size_w_h + ":(ow-iw)/2:(oh-ih)/2," + kT709;
}

// The list is built on the first call and kept, and the string constants above are ready by then.
// The first row is written out in full, which pins the whole command without help from the shared
// pieces.
const std::vector<GoldenRow>& golden_rows() {
    static const std::vector<GoldenRow> rows = {
        {"example_nvenc_system_sound_and_microphone",
         [](Settings& s, CaptureCommandInput& in) { with_sound(s, in, true, MicMode::Always, 2); },
         "-hide_banner -loglevel error -xerror -copyts -itsoffset -1700000000.123456 -f x11grab "
         "-framerate 60 -draw_mouse 1 -video_size "
         "1920x1080 -grab_x 0 -grab_y 0 -i :0 -f f32le -ar 48000 -ac 5 -i pipe:0 -filter_complex "
         "[1:a]pan=stereo|c0=c0|c1=c1[mix];[1:a]pan=stereo|c0=c2|c1=c3[game];[1:a]pan=mono|c0=c4["
         "mic] -map 0:v -map [mix] -map [game] -map [mic] -c:a aac -b:a 192k -b:a:2 96k -vf "
         "setparams=range=tv:colorspace=smpte170m:color_primaries=bt709:color_trc=iec61966-2-1 "
         "-c:v h264_nvenc -preset p4 -rc vbr -cq 23 -b:v 0 -spatial-aq 1 -g 300 -fps_mode:v vfr "
         "-enc_time_base:v 1:90000 -f segment "
         "-segment_time 5 -segment_wrap 26 -flush_packets 1 -segment_time_delta 1 -segment_format "
         "mpegts -segment_format_options flush_packets=1 "
         "/data/v/.cache/buffer/1700000000000/seg%04d.ts"},
        {"libx264_converts_with_bt709_matrix",
         [](Settings& s, CaptureCommandInput&) { s.codec = "libx264"; },
         kHead + kMon1080 + "-nostdin -vf scale=" + kM + ",format=yuv420p," + kT709 + kX264 +
             kSeg26},
        {"fps_30_cursor_off",
         [](Settings& s, CaptureCommandInput&) {
             s.codec = "libx264";
             // The key frame distance follows the rate: 30 fps times 5 s gives -g 150.
             s.fps = 30;
             s.cursor = false;
         },
         kHead +
             "-f x11grab -framerate 30 -draw_mouse 0 -video_size 1920x1080 -grab_x 0 -grab_y 0 "
             "-i :0 -nostdin -vf scale=" +
             kM + ",format=yuv420p," + kT709 + " -c:v libx264 -preset veryfast -crf 23 -g 150" +
             kSeg26},
        {"keyframe_interval_in_64_bits",
         [](Settings& s, CaptureCommandInput&) {
             s.codec = "libx264";
             // Five times this rate is 5000000000, which is above the 32-bit limit of 4294967295
             // and would wrap to 705032704.
             s.fps = 1000000000;
         },
         kHead +
             "-f x11grab -framerate 1000000000 -draw_mouse 1 -video_size 1920x1080 -grab_x 0 "
             "-grab_y 0 -i :0 -nostdin -vf scale=" +
             kM + ",format=yuv420p," + kT709 +
             " -c:v libx264 -preset veryfast -crf 23 -g 5000000000" + kSeg26},
        {"height_720_on_second_monitor_2560x1440",
         [](Settings& s, CaptureCommandInput& in) {
             // The width follows the monitor's proportions: 720 * 2560 / 1440 = 1280. Once a scale
             // filter is there it converts the colours too, so even NVENC gets nv12 and the BT.709
             // label.
             s.height = 720;
             in.source = PictureSource::of_monitor(Monitor{"DP-2", 1920, 0, 2560, 1440});
         },
         kHead +
             "-f x11grab -framerate 60 -draw_mouse 1 -video_size 2560x1440 -grab_x 1920 -grab_y 0 "
             "-i :0 -nostdin -vf scale=1280:720:" +
             kM + ",format=nv12," + kT709 + kNvenc + kSeg26},
        {"height_0_on_1680x1050_no_scale",
         [](Settings&, CaptureCommandInput& in) {
             in.source = PictureSource::of_monitor(Monitor{"HDMI-1", 0, 0, 1680, 1050});
         },
         kHead +
             "-f x11grab -framerate 60 -draw_mouse 1 -video_size 1680x1050 -grab_x 0 -grab_y 0 "
             "-i :0 -nostdin -vf " +
             kT601 + kNvenc + kSeg26},
        {"height_1080_on_1680x1050_no_scale",
         [](Settings& s, CaptureCommandInput& in) {
             // The picture is not enlarged: 1080 is above the monitor's 1050, so the command
             // equals that of the row before, where the height is 0.
             s.height = 1080;
             in.source = PictureSource::of_monitor(Monitor{"HDMI-1", 0, 0, 1680, 1050});
         },
         kHead +
             "-f x11grab -framerate 60 -draw_mouse 1 -video_size 1680x1050 -grab_x 0 -grab_y 0 "
             "-i :0 -nostdin -vf " +
             kT601 + kNvenc + kSeg26},
        {"odd_height_721_made_even",
         [](Settings& s, CaptureCommandInput&) {
             s.codec = "libx264";
             // The height drops to 720, and the width is 720 * 1920 / 1080 = 1280.
             s.height = 721;
         },
         kHead + kMon1080 + "-nostdin -vf scale=1280:720:" + kM + ",format=yuv420p," + kT709 +
             kX264 + kSeg26},
        {"odd_monitor_1365x767_grabbed_even",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             // For a monitor the size is known in advance, so the odd column and row are left out
             // of the grab itself and no crop filter is needed. yuv420p stores colour at half size
             // in both directions, which calls for even numbers.
             in.source = PictureSource::of_monitor(Monitor{"VGA-1", 0, 0, 1365, 767});
         },
         kHead +
             "-f x11grab -framerate 60 -draw_mouse 1 -video_size 1364x766 -grab_x 0 -grab_y 0 "
             "-i :0 -nostdin -vf scale=" +
             kM + ",format=yuv420p," + kT709 + kX264 + kSeg26},
        {"odd_monitor_scaled_width_made_even",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             // The grab is still 1364x766 and the scaling comes after it. The odd width of 889
             // goes up to 890 here, not down to 888.
             s.height = 500;  // 500 * 1365 / 767 = 889
             in.source = PictureSource::of_monitor(Monitor{"VGA-1", 0, 0, 1365, 767});
         },
         kHead +
             "-f x11grab -framerate 60 -draw_mouse 1 -video_size 1364x766 -grab_x 0 -grab_y 0 "
             "-i :0 -nostdin -vf scale=890:500:" +
             kM + ",format=yuv420p," + kT709 + kX264 + kSeg26},
        {"window_native_size_cropped_even",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             // The pair -2, -2 stands for the window's native size. No -video_size is given then,
             // and the crop filter makes whatever size arrives even.
             in.source = PictureSource::of_window(4194311, {-2, -2});
         },
         kHead +
             "-f x11grab -framerate 60 -draw_mouse 1 -window_id 4194311 -i :0 -nostdin -vf "
             "fps=60," +
             kCrop + ",scale=" + kM + ",format=yuv420p," + kT709 + kX264 + kSeg26},
        {"window_native_size_nvenc",
         [](Settings&, CaptureCommandInput& in) {
             // With no scale filter in the chain NVENC takes the frames unconverted, so after the
             // crop comes the BT.601 label.
             in.source = PictureSource::of_window(4194311, {-2, -2});
         },
         kHead +
             "-f x11grab -framerate 60 -draw_mouse 1 -window_id 4194311 -i :0 -nostdin -vf "
             "fps=60," +
             kCrop + "," + kT601 + kNvenc + kSeg26},
        {"window_height_1080_on_2560x1440",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             s.height = 1080;
             // The size comes from the real helper, not from a literal, so this row also covers
             // how the two work together: 2560x1440 at height 1080 gives 1920x1080.
             in.source = PictureSource::of_window(77, window_capture_size(2560, 1440, s.height));
         },
         kHead + "-f x11grab -framerate 60 -draw_mouse 1 -window_id 77 -i :0 -nostdin -vf " +
             window_vf("1920:1080", "yuv420p") + kX264 + kSeg26},
        {"window_height_2160_on_2560x1440",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             s.height = 2160;
             // A height above the monitor's is held to the monitor, which gives 2560:1440 and not
             // 3840:2160.
             in.source = PictureSource::of_window(77, window_capture_size(2560, 1440, s.height));
         },
         kHead + "-f x11grab -framerate 60 -draw_mouse 1 -window_id 77 -i :0 -nostdin -vf " +
             window_vf("2560:1440", "yuv420p") + kX264 + kSeg26},
        {"window_sized_nvenc_converts_too",
         [](Settings& s, CaptureCommandInput& in) {
             // The codec stays h264_nvenc from the base. The fitting and padding need a scale
             // filter, so this chain converts to nv12 with BT.709, unlike NVENC at native size.
             s.height = 1080;
             in.source = PictureSource::of_window(77, window_capture_size(2560, 1440, s.height));
         },
         kHead + "-f x11grab -framerate 60 -draw_mouse 1 -window_id 77 -i :0 -nostdin -vf " +
             window_vf("1920:1080", "nv12") + kNvenc + kSeg26},
        {"no_monitor_known_whole_root",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             s.height = 720;  // no monitor: no scale
             // Without a monitor there is no size to work a proportion from, so the height has no
             // effect. The grab has neither size nor position, and the crop filter takes care of
             // odd sizes.
             in.source = PictureSource::whole_root();
         },
         kHead + "-f x11grab -framerate 60 -draw_mouse 1 -i :0 -nostdin -vf " + kCrop +
             ",scale=" + kM + ",format=yuv420p," + kT709 + kX264 + kSeg26},
        {"no_monitor_known_nvenc",
         [](Settings&, CaptureCommandInput& in) { in.source = PictureSource::whole_root(); },
         kHead + "-f x11grab -framerate 60 -draw_mouse 1 -i :0 -nostdin -vf " + kCrop + "," +
             kT601 + kNvenc + kSeg26},
        {"hevc_vaapi_with_render_node",
         [](Settings& s, CaptureCommandInput& in) {
             // The device option has to come before the input. hwupload closes the filter chain,
             // because the scaling and labelling before it work on frames in ordinary memory.
             s.codec = "hevc_vaapi";
             in.render_node = "/dev/dri/renderD128";
         },
         kHead + "-vaapi_device /dev/dri/renderD128 " + kMon1080 + "-nostdin -vf scale=" + kM +
             ",format=nv12," + kT709 + ",hwupload -c:v hevc_vaapi -rc_mode CQP -qp 23 -g 300" +
             kSeg26},
        {"h264_vaapi_scaled_without_render_node",
         [](Settings& s, CaptureCommandInput&) {
             // Without a render node the -vaapi_device option is left out entirely, and the rest
             // of the VA-API chain stays as it is.
             s.codec = "h264_vaapi";
             s.height = 720;
         },
         kHead + kMon1080 + "-nostdin -vf scale=1280:720:" + kM + ",format=nv12," + kT709 +
             ",hwupload -c:v h264_vaapi -rc_mode CQP -qp 23 -g 300" + kSeg26},
        {"render_node_ignored_for_other_encoders",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             in.render_node = "/dev/dri/renderD128";
         },
         kHead + kMon1080 + "-nostdin -vf scale=" + kM + ",format=yuv420p," + kT709 + kX264 +
             kSeg26},
        {"amf_name_gets_software_arguments",
         [](Settings& s, CaptureCommandInput&) { s.codec = "hevc_amf"; },
         kHead + kMon1080 + "-nostdin -vf scale=" + kM + ",format=nv12," + kT709 +
             " -c:v hevc_amf -preset veryfast -crf 23 -g 300" + kSeg26},
        {"two_byte_name_gets_software_arguments",
         [](Settings& s, CaptureCommandInput&) { s.codec = "x2"; },
         kHead + kMon1080 + "-nostdin -vf scale=" + kM + ",format=nv12," + kT709 +
             " -c:v x2 -preset veryfast -crf 23 -g 300" + kSeg26},
        {"av1_matroska_segments", [](Settings& s, CaptureCommandInput&) { s.codec = "av1_nvenc"; },
         kHead + kMon1080 + "-nostdin -vf " + kT601 +
             " -c:v av1_nvenc -preset p4 -rc vbr -cq 23 -b:v 0 -spatial-aq 1 -g 300 -bf 0 "
             "-fps_mode cfr -f segment -segment_time 5 -segment_wrap 26 -flush_packets 1 "
             "-segment_time_delta 1 -reset_timestamps 1 -segment_format matroska "
             "-segment_format_options cluster_time_limit=500 "
             "/data/v/.cache/buffer/1700000000000/seg%04d.mkv"},
        {"av1_with_sound_keeps_its_constant_rate",
         [](Settings& s, CaptureCommandInput& in) {
             // Sound adds the input offset and the audio track, but not kFrameTimes: AV1 goes into
             // Matroska segments with -fps_mode cfr, where the H.264 rows with sound keep variable
             // frame times.
             with_sound(s, in, true, MicMode::Off, 2);
             s.codec = "av1_nvenc";
         },
         kSoundHead + kMon1080 + "-f f32le -ar 48000 -ac 2 -i pipe:0 -c:a aac -b:a 192k -vf " +
             kT601 +
             " -c:v av1_nvenc -preset p4 -rc vbr -cq 23 -b:v 0 -spatial-aq 1 -g 300 -bf 0 "
             "-fps_mode cfr -f segment -segment_time 5 -segment_wrap 26 -flush_packets 1 "
             "-segment_time_delta 1 -reset_timestamps 1 -segment_format matroska "
             "-segment_format_options cluster_time_limit=500 "
             "/data/v/.cache/buffer/1700000000000/seg%04d.mkv"},
        {"microphone_only_one_track",
         [](Settings& s, CaptureCommandInput& in) {
             // Push-to-talk counts as a microphone that is on. A single source needs no pan
             // filters or mapping, so the command has the same shape as with system sound alone.
             with_sound(s, in, false, MicMode::PushToTalk, 2);
         },
         kSoundHead + kMon1080 + "-f f32le -ar 48000 -ac 2 -i pipe:0 -c:a aac -b:a 192k -vf " +
             kT601 + kNvenc + kFrameTimes + kSeg26},
        {"system_sound_only_one_track",
         [](Settings& s, CaptureCommandInput& in) {
             with_sound(s, in, true, MicMode::Off, 2);
             // Has to follow with_sound(), which fills in.audio; before that call there is no
             // value to change.
             in.audio->rate = 44100;
         },
         kSoundHead + kMon1080 + "-f f32le -ar 44100 -ac 2 -i pipe:0 -c:a aac -b:a 192k -vf " +
             kT601 + kNvenc + kFrameTimes + kSeg26},
        {"six_channels_three_tracks",
         [](Settings& s, CaptureCommandInput& in) { with_sound(s, in, true, MicMode::Always, 6); },
         kSoundHead + kMon1080 +
             "-f f32le -ar 48000 -ac 13 -i pipe:0 -filter_complex "
             "[1:a]pan=5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5[mix];"
             "[1:a]pan=5.1|c0=c6|c1=c7|c2=c8|c3=c9|c4=c10|c5=c11[game];"
             "[1:a]pan=mono|c0=c12[mic] -map 0:v -map [mix] -map [game] -map [mic] "
             "-c:a aac -b:a 192k -b:a:2 96k -vf " +
             kT601 + kNvenc + kFrameTimes + kSeg26},
        {"nine_channels_three_tracks",
         [](Settings& s, CaptureCommandInput& in) { with_sound(s, in, true, MicMode::Always, 9); },
         kSoundHead + kMon1080 +
             "-f f32le -ar 48000 -ac 19 -i pipe:0 -filter_complex "
             "[1:a]pan=9c|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5|c6=c6|c7=c7|c8=c8[mix];"
             "[1:a]pan=9c|c0=c9|c1=c10|c2=c11|c3=c12|c4=c13|c5=c14|c6=c15|c7=c16|c8=c17[game];"
             "[1:a]pan=mono|c0=c18[mic] -map 0:v -map [mix] -map [game] -map [mic] "
             "-c:a aac -b:a 192k -b:a:2 96k -vf " +
             kT601 + kNvenc + kFrameTimes + kSeg26},
        {"buffer_600_wraps_at_124", [](Settings& s, CaptureCommandInput&) { s.buffer_secs = 600; },
         kHead + kMon1080 + "-nostdin -vf " + kT601 + kNvenc +
             " -f segment -segment_time 5 -segment_wrap 124 -flush_packets 1 -segment_time_delta "
             "1 -segment_format mpegts -segment_format_options flush_packets=1 "
             "/data/v/.cache/buffer/1700000000000/seg%04d.ts"},
        {"buffer_1800_wraps_at_368",
         [](Settings& s, CaptureCommandInput&) { s.buffer_secs = 1800; },
         kHead + kMon1080 + "-nostdin -vf " + kT601 + kNvenc +
             " -f segment -segment_time 5 -segment_wrap 368 -flush_packets 1 -segment_time_delta "
             "1 -segment_format mpegts -segment_format_options flush_packets=1 "
             "/data/v/.cache/buffer/1700000000000/seg%04d.ts"},
        {"percent_in_ring_folder_doubled",
         [](Settings&, CaptureCommandInput& in) { in.ring = "/media/100%/.cache/buffer/5"; },
         kHead + kMon1080 + "-nostdin -vf " + kT601 + kNvenc +
             " -f segment -segment_time 5 -segment_wrap 26 -flush_packets 1 -segment_time_delta "
             "1 -segment_format mpegts -segment_format_options flush_packets=1 "
             "/media/100%%/.cache/buffer/5/seg%04d.ts"},
        {"hdr_white_200",
         [](Settings&, CaptureCommandInput& in) {
             // The peak given to tonemap is 1000 divided by the white level, here 1000 / 200 = 5.
             // Frames go to floating-point RGB first, and the chain converts to BT.709 itself, so
             // the label is kT709 even for NVENC.
             in.hdr = true;
             in.sdr_white = 200.0f;
         },
         kHead + kMon1080 + "-nostdin -vf format=gbrpf32le," + kTone1 +
             "200,tonemap=mobius:param=0.8:peak=5" + kTone2 + ",format=nv12," + kT709 + kNvenc +
             kSeg26},
        {"hdr_white_240",
         [](Settings& s, CaptureCommandInput& in) {
             s.codec = "libx264";
             in.hdr = true;
             // 1000 / 240 does not come out even, so this row also pins how the number is written:
             // 4.1666665, the shortest text that reads back as the same float.
             in.sdr_white = 240.0f;
         },
         kHead + kMon1080 + "-nostdin -vf format=gbrpf32le," + kTone1 +
             "240,tonemap=mobius:param=0.8:peak=4.1666665" + kTone2 + ",format=yuv420p," + kT709 +
             kX264 + kSeg26},
        {"hdr_white_480_scaled",
         [](Settings& s, CaptureCommandInput& in) {
             // The scaling comes before the tone mapping and carries no kM options, since the
             // matrix and range are set by the zscale filters later in the chain.
             s.height = 720;
             in.hdr = true;
             in.sdr_white = 480.0f;
         },
         kHead + kMon1080 + "-nostdin -vf format=gbrpf32le,scale=1280:720," + kTone1 +
             "480,tonemap=mobius:param=0.8:peak=2.0833333" + kTone2 + ",format=nv12," + kT709 +
             kNvenc + kSeg26},
        {"hdr_white_600",
         [](Settings&, CaptureCommandInput& in) {
             in.hdr = true;
             // 1000 / 600 is about 1.67, but the expected peak is 2: the value does not fall below
             // 2.
             in.sdr_white = 600.0f;
         },
         kHead + kMon1080 + "-nostdin -vf format=gbrpf32le," + kTone1 +
             "600,tonemap=mobius:param=0.8:peak=2" + kTone2 + ",format=nv12," + kT709 + kNvenc +
             kSeg26},
    };
    return rows;
}

// GoogleTest finds this function through the namespace of GoldenRow, so it has to stay beside the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const GoldenRow& row, std::ostream* os) { *os << row.name; }

class CaptureCommand : public testing::TestWithParam<GoldenRow> {};

// Both sides are vectors of strings, so the order and the number of the arguments count as well as
// their text.
TEST_P(CaptureCommand, GoldenArgv) {
    const GoldenRow& row = GetParam();
    EXPECT_EQ(build(row), words(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureCommand, testing::ValuesIn(golden_rows()),
                         [](const testing::TestParamInfo<GoldenRow>& row_info) {
                             return row_info.param.name;
                         });

// The inputs are unsigned, the results signed, because -2, -2 is the answer for native size. A
// zero in any of the three inputs gives that answer, and a height above the monitor's gives the
// monitor's size. In the last row the values do not fit a signed 32-bit number, and the result is
// the largest even one, 2147483646.
TEST(CaptureCommandParts, WindowCaptureSizeIsEvenOrNative) {
    struct Row {
        std::uint32_t mw, mh, height;
        std::int32_t w, h;
    };
    for (const Row& r : std::vector<Row>{
             {2560, 1440, 1080, 1920, 1080},
             {2560, 1440, 2160, 2560, 1440},
             {2560, 1440, 0, -2, -2},
             {0, 1440, 720, -2, -2},
             {2560, 0, 720, -2, -2},
             {1365, 767, 767, 1364, 766},  // odd monitor, height equal: both made even
             {1365, 767, 501, 890, 500},   // 891.5 -> 891 -> 890
             {4294967295u, 4294967295u, 4294967295u, 2147483646, 2147483646},
         }) {
        EXPECT_EQ(window_capture_size(r.mw, r.mh, r.height), std::pair(r.w, r.h))
            << r.mw << "x" << r.mh << " height " << r.height;
    }
}

// No value means that no scaling is needed: the height is 0, equal to the monitor's or above it.
TEST(CaptureCommandParts, MonitorScaleOnlyBelowMonitorHeight) {
    const Monitor m{"DP-1", 0, 0, 2560, 1440};
    EXPECT_EQ(monitor_scale(m, 0), std::nullopt);
    EXPECT_EQ(monitor_scale(m, 1440), std::nullopt);
    EXPECT_EQ(monitor_scale(m, 1441), std::nullopt);
    // The height is made even before the width is worked out: 1439 becomes 1438, and 1438 * 2560 /
    // 1440 is about 2556.4, so 2556. Starting from 1439 would give 2558.
    EXPECT_EQ(monitor_scale(m, 1439), std::pair(2556u, 1438u));
    EXPECT_EQ(monitor_scale(m, 720), std::pair(1280u, 720u));
    // No 32-bit overflow in the proportion.
    const Monitor wide{"X", 0, 0, 4000000000u, 4000000000u};
    // The product 3000000000 * 4000000000 is 1.2e19. It fits an unsigned 64-bit number but not a
    // signed one, whose limit is about 9.2e18.
    EXPECT_EQ(monitor_scale(wide, 3000000000u), std::pair(3000000000u, 3000000000u));
}

// These texts end up inside filter options, so they have to be plain decimals: no trailing zeros,
// no exponent, and as few digits as still give the same float.
TEST(CaptureCommandParts, ShortestFloatReadsBack) {
    EXPECT_EQ(shortest_float(200.0f), "200");
    EXPECT_EQ(shortest_float(5.0f), "5");
    EXPECT_EQ(shortest_float(1000.0f / 240.0f), "4.1666665");
    EXPECT_EQ(shortest_float(1000.0f / 480.0f), "2.0833333");
    EXPECT_EQ(std::stof(shortest_float(1e20f)), 1e20f);  // no exponent, same float
    EXPECT_EQ(shortest_float(1e20f).find('e'), std::string::npos);
    EXPECT_EQ(shortest_float(0.0001f), "0.0001");
}

// Counts from 1 to 8 have FFmpeg's layout names; 0 and the counts above 8 fall back to the number
// followed by "c".
TEST(CaptureCommandParts, ChannelLayouts) {
    const std::vector<std::pair<std::uint64_t, std::string>> rows{
        {0, "0c"},  {1, "mono"}, {2, "stereo"}, {3, "2.1"}, {4, "quad"}, {5, "5.0"},
        {6, "5.1"}, {7, "6.1"},  {8, "7.1"},    {9, "9c"},  {10, "10c"}};
    for (const auto& [n, layout] : rows) EXPECT_EQ(channel_layout(n), layout) << n;
    // Outputs are numbered from c0, inputs from the place where the track starts in the piped
    // stream, so a stereo track starting at channel 2 reads c2 and c3. With no channels just the
    // layout remains.
    EXPECT_EQ(pan_filter(2, 2, "stereo"), "pan=stereo|c0=c2|c1=c3");
    EXPECT_EQ(pan_filter(0, 0, "0c"), "pan=0c");
}

// The offset is the start time with its sign turned, in seconds with six decimals. For 5
// microseconds the whole seconds are 0, so the minus has to be written separately from them, while
// 0 itself gets none.
TEST(CaptureCommandParts, PictureOffsetInMicroseconds) {
    const std::vector<std::pair<std::int64_t, std::string>> rows{
        {1'700'000'000'123'456, "-1700000000.123456"},
        {1'000'001, "-1.000001"},
        {5, "-0.000005"},
        {0, "0.000000"},
        {-2'500'000, "2.500000"}};
    for (const auto& [us, text] : rows) {
        EXPECT_EQ(picture_offset_args(us), (std::vector<std::string>{"-itsoffset", text})) << us;
    }
}

// The comparison covers the order as well as the contents. A label is looked up by the exact name,
// case included, and a name that is not in the table comes back unchanged, as does the empty one.
TEST(Encoders, TableOrderAndLabels) {
    std::vector<std::pair<std::string, std::string>> table;
    for (const EncoderRow& row : encoder_table()) table.emplace_back(row.id, row.label);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"h264_nvenc", "H.264, NVIDIA"},        {"hevc_nvenc", "HEVC (H.265), NVIDIA"},
        {"av1_nvenc", "AV1, NVIDIA"},           {"h264_vaapi", "H.264, VA-API"},
        {"hevc_vaapi", "HEVC (H.265), VA-API"}, {"libx264", "H.264, процессор"}};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(encoder_label("libx264"), "H.264, процессор");
    EXPECT_EQ(encoder_label("LIBX264"), "LIBX264");
    EXPECT_EQ(encoder_label("h264_amf"), "h264_amf");
    EXPECT_EQ(encoder_label(""), "");
}

// The family follows the ending with its underscore: "_nvenc" alone is enough, "nvenc" is not, and
// capitals do not match. Names that fit neither ending count as software. yuv420p is tied to the
// exact name libx264, so libx264rgb gets nv12.
TEST(Encoders, FamiliesAndHelpers) {
    struct Row {
        std::string codec;
        EncoderFamily family;
        std::string upload;
        std::string pixel;
    };
    for (const Row& r : std::vector<Row>{
             {"h264_nvenc", EncoderFamily::Nvenc, "", "nv12"},
             {"_nvenc", EncoderFamily::Nvenc, "", "nv12"},
             {"nvenc", EncoderFamily::Software, "", "nv12"},
             {"h264_vaapi", EncoderFamily::Vaapi, "hwupload", "nv12"},
             {"_vaapi", EncoderFamily::Vaapi, "hwupload", "nv12"},
             {"H264_VAAPI", EncoderFamily::Software, "", "nv12"},
             {"h264_amf", EncoderFamily::Software, "", "nv12"},
             {"libx264", EncoderFamily::Software, "", "yuv420p"},
             {"libx264rgb", EncoderFamily::Software, "", "nv12"},
             {"", EncoderFamily::Software, "", "nv12"},
         }) {
        EXPECT_EQ(encoder_family(r.codec), r.family) << r.codec;
        EXPECT_EQ(encoder_upload_filter(r.codec), r.upload) << r.codec;
        EXPECT_EQ(encoder_pixel_format(r.codec), r.pixel) << r.codec;
    }
    // Two things are needed for the device option: a VA-API encoder and a render node that is not
    // empty. If either is missing the list is empty, so it can be put into a command without a
    // check.
    EXPECT_EQ(vaapi_device_args("h264_vaapi", "/dev/dri/renderD129"),
              (std::vector<std::string>{"-vaapi_device", "/dev/dri/renderD129"}));
    EXPECT_TRUE(vaapi_device_args("h264_vaapi", "").empty());
    EXPECT_TRUE(vaapi_device_args("h264_nvenc", "/dev/dri/renderD128").empty());
}

}  // namespace
}  // namespace kestrava
