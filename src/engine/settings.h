// The user's settings: one record of 35 fields, stored as config.json. The field
// order is the order of the keys in the file and of the values in its array form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava {

enum class MicMode : std::uint8_t { Off = 0, Always = 1, PushToTalk = 2 };

// "Off", "Always", "PushToTalk".
std::string_view mic_mode_name(MicMode mode);

struct Settings {
    std::uint32_t monitor = 0;
    std::string window_exe;
    std::string codec = "h264_nvenc";
    std::uint32_t quality = 23;
    std::uint32_t fps = 60;
    std::uint32_t height = 0;
    bool cursor = true;
    std::uint32_t buffer_secs = 120;
    std::string out_dir;
    bool hk_ctrl = true;
    bool hk_alt = false;
    bool hk_shift = true;
    std::uint32_t hk_key = 121;  // F10
    bool rk_ctrl = true;
    bool rk_alt = false;
    bool rk_shift = true;
    std::uint32_t rk_key = 120;  // F9
    bool uk_ctrl = true;
    bool uk_alt = false;
    bool uk_shift = true;
    std::uint32_t uk_key = 122;  // F11
    bool cleanup_on = false;
    std::uint32_t cleanup_days = 30;
    bool cleanup_replays = true;
    bool cleanup_cuts = false;
    bool cleanup_records = false;
    std::uint64_t theme = 0;
    std::uint64_t accent = 0;
    bool sounds = true;
    bool toasts = true;
    bool system_audio = true;
    bool audio_follows_video = true;
    MicMode mic_mode = MicMode::Off;
    std::string mic_device;
    std::uint32_t ptt_key = 5;  // first extra mouse button

    bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kSettingsFieldCount = 35;

// The defaults, with out_dir the default media folder (always absolute).
Settings default_settings();

// A deep copy (the record owns its texts, so this is a plain copy).
inline Settings clone_settings(const Settings& s) { return s; }

}  // namespace kestrava
