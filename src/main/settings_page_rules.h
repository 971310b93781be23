// The pure rules behind the Recording, Microphone, Hotkeys and Storage pages of the
// settings window: the choice lists and their texts, the size estimate of the replay
// buffer, the sound-track hint, push-to-talk collisions, cleanup ages, the library's
// usage line and what a folder picked in the chooser does to the settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encoders.h"
#include "engine/monitor.h"
#include "engine/settings.h"
#include "theme/slider_math.h"

namespace kestrava {

// --- Recording page ---

// The replay length slider: 60 s to 4 h in whole minutes, on a logarithmic scale.
inline constexpr SliderRange kReplayLengthRange{60, 14400, 60, true};

struct ReplayLengthMark {
    std::uint32_t seconds;
    std::string_view label;
};
// 1 min, 5 min, 15 min, 1 h, 4 h.
std::span<const ReplayLengthMark> replay_length_marks();

// Where the slider starts for a stored length: a value outside the range at its
// nearer end.
double replay_length_start(std::uint32_t buffer_secs);
// The stored length for a slider value: negative gives 0, beyond 32 bits the largest.
std::uint32_t replay_length_value(double value);

// The hint under the slider: the estimate from the ring's byte rate when it is known,
// else which of the two "not yet known" texts applies.
std::string replay_size_hint(std::optional<double> bytes_per_second, std::uint32_t buffer_secs,
                             bool capture_running);

// The codec box's text: the encoder's label, marked when the checked list lacks it.
std::string codec_shown_text(std::string_view codec,
                             const std::optional<std::vector<std::string>>& working);
// The rows the codec list offers: the whole table before the check, else the rows
// that work here, in table order.
std::vector<EncoderRow> codec_entries(const std::optional<std::vector<std::string>>& working);
// "Кодирование на процессоре." for an id starting with "lib", else the hardware text.
std::string_view codec_hint(std::string_view codec);

struct QualityLevel {
    std::uint32_t value;
    std::string_view label;
};
// High 19, medium 23, economy 28.
std::span<const QualityLevel> quality_levels();
// The level nearest to a stored quality; ties go to the better level, and economy
// only when strictly nearest.
std::uint32_t nearest_quality_level(std::uint32_t quality);

struct ChoiceEntry {
    std::uint32_t value;
    std::string label;
};
// "Исходное" for 0, else "{}p".
std::string resolution_text(std::uint32_t height);
// "Исходное", then 2160, 1440, 1080 and 720 below the height of the captured monitor
// (all four for a window capture or a monitor that is not in the list).
std::vector<ChoiceEntry> resolution_entries(const Settings& settings,
                                            std::span<const Monitor> monitors);
// "{} кадров/с".
std::string fps_text(std::uint32_t fps);
// 30, 60, 120, 144.
std::vector<ChoiceEntry> fps_entries();

// --- Microphone page ---

struct TrackLayoutHint {
    std::string_view text;
    bool rest_shown;  // the device and key rows follow
};
TrackLayoutHint track_layout_hint(MicMode mode, bool system_audio);

// The push-to-talk key equals the key of one of the three shortcuts (modifiers aside).
bool ptt_key_collides(const Settings& settings);
// The warning shown when "По кнопке" is clicked while the key collides.
std::string ptt_collision_toast(std::uint32_t ptt_key);

// --- Hotkeys page ---

// The program's key reading on Linux has no key or button for this stored code.
bool key_unreadable(std::uint32_t vk);

// --- Storage page ---

// 1, 3, 7, 14, 30, 60, 90, 180 days.
std::span<const std::uint32_t> cleanup_age_options();
// "Старше суток", "Старше 21 дня", "Старше 30 дней".
std::string cleanup_age_label(std::uint32_t days);

// "Библиотека: … (повторы …, нарезки …, записи …)." and the free space when known.
std::string library_usage_line(std::uint64_t replays, std::uint64_t clips, std::uint64_t recordings,
                               std::optional<std::uint64_t> free);

// What came back from the folder chooser.
struct FolderPick {
    bool opened = true;                           // false: the chooser could not be shown
    std::optional<std::filesystem::path> folder;  // none: cancelled
};
// What a pick does: the new folder text, or a warning toast, or nothing.
struct FolderPickDecision {
    std::optional<std::string> out_dir;
    std::optional<std::string> warning;
};
// `network` is whether the picked folder lies on a network file system. A name that
// is not UTF-8 is refused, since its text would name another folder.
FolderPickDecision decide_folder_pick(const FolderPick& pick, bool network);

}  // namespace kestrava
