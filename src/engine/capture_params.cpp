/*
 * Copies the capture fields out of a settings record, or from one record over another; both
 * functions list the fields by hand and must name the same ones.
 */
#include "engine/capture_params.h"

namespace kestrava {

CaptureParams capture_params(const Settings& s) {
    // A field left out here would keep its default, and a change to it would go unseen in a
    // comparison.
    return CaptureParams{
        .monitor = s.monitor,
        .window_exe = s.window_exe,
        .codec = s.codec,
        .quality = s.quality,
        .fps = s.fps,
        .height = s.height,
        .cursor = s.cursor,
        .buffer_secs = s.buffer_secs,
        .out_dir = s.out_dir,
        .system_audio = s.system_audio,
        .audio_follows_video = s.audio_follows_video,
        .mic_mode = s.mic_mode,
        .mic_device = s.mic_device,
    };
}

Settings apply_capture_fields(const Settings& base, const Settings& source) {
    // Starting from base keeps the fields that are not listed below.
    Settings out = base;
    out.monitor = source.monitor;
    out.window_exe = source.window_exe;
    out.codec = source.codec;
    out.quality = source.quality;
    out.fps = source.fps;
    out.height = source.height;
    out.cursor = source.cursor;
    out.buffer_secs = source.buffer_secs;
    out.out_dir = source.out_dir;
    out.system_audio = source.system_audio;
    out.audio_follows_video = source.audio_follows_video;
    out.mic_mode = source.mic_mode;
    out.mic_device = source.mic_device;
    return out;
}

}  // namespace kestrava
