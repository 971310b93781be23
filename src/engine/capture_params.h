// The settings whose change needs a capture restart, and how they are split from
// and merged into a whole settings record.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace kestrava {

struct CaptureParams {
    std::uint32_t monitor = 0;
    std::string window_exe;
    std::string codec;
    std::uint32_t quality = 0;
    std::uint32_t fps = 0;
    std::uint32_t height = 0;
    bool cursor = false;
    std::uint32_t buffer_secs = 0;
    std::string out_dir;
    bool system_audio = false;
    bool audio_follows_video = false;
    MicMode mic_mode = MicMode::Off;
    std::string mic_device;

    bool operator==(const CaptureParams&) const = default;
};

// The capture fields of the settings.
CaptureParams capture_params(const Settings& settings);

// The capture fields of `source` with every other field (hotkeys, cleanup, look,
// notification switches, push-to-talk key) of `base`.
Settings apply_capture_fields(const Settings& base, const Settings& source);

}  // namespace kestrava
