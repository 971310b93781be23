// The settings window's pure rules: the navigation table, the content column's
// bottom gap, the settings "Применить" hands to the engine, and the FFmpeg version
// word of the About page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/settings.h"
#include "theme/icons.h"

namespace kestrava {

// One navigation row: the page it opens, its icon and its label.
struct SettingsNavRow {
    std::uint8_t page;
    Icon icon;
    std::string_view label;
};

// A navigation section: its caption as stored and its rows.
struct SettingsNavSection {
    std::string_view caption;
    std::span<const SettingsNavRow> rows;
};

// "ЗАПИСЬ" (1–3), "ФАЙЛЫ" (4, 5), "ПРОГРАММА" (6–8).
std::span<const SettingsNavSection> settings_nav_table();

// The content column ends this far above the window's bottom: 84 with the footer,
// 12 without.
float settings_content_bottom_gap(bool footer);

// The footer shows while a capture runs whose capture parameters differ from the
// working copy's.
bool settings_footer_shown(const std::optional<Settings>& running, const Settings& working);

// What "Применить" gives the engine: the working copy, except that a codec this pass
// did not edit (equal to the pass's snapshot) is the engine's current one, which its
// encoder check may have switched since the pass began.
Settings settings_to_apply(Settings working, const Settings& snapshot,
                           const std::string& engine_codec);

// The third word of the first line of `ffmpeg -version` (its version text; bytes
// that are not UTF-8 are replaced); "не найден" without one.
std::string ffmpeg_version_word(std::string_view output);

}  // namespace kestrava
