#include "main/settings_rules.h"

#include <utility>

#include "engine/capture_params.h"
#include "platform/text.h"

namespace kestrava {

namespace {

constexpr std::array<SettingsNavRow, 3> kRecordingRows{{
    {1, Icon::VideoCamera, "Запись"},
    {2, Icon::SpeakerHigh, "Микрофон"},
    {3, Icon::Keyboard, "Горячие клавиши"},
}};
constexpr std::array<SettingsNavRow, 2> kFilesRows{{
    {4, Icon::Folder, "Хранилище"},
    {5, Icon::UploadSimple, "Облако"},
}};
constexpr std::array<SettingsNavRow, 3> kProgramRows{{
    {6, Icon::GearSix, "Общие"},
    {7, Icon::Palette, "Оформление"},
    {8, Icon::Info, "О программе"},
}};
constexpr std::array<SettingsNavSection, 3> kSections{{
    {"ЗАПИСЬ", kRecordingRows},
    {"ФАЙЛЫ", kFilesRows},
    {"ПРОГРАММА", kProgramRows},
}};

constexpr std::string_view kNoVersion = "не найден";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::span<const SettingsNavSection> settings_nav_table() { return kSections; }

float settings_content_bottom_gap(bool footer) { return footer ? 84.0f : 12.0f; }

bool settings_footer_shown(const std::optional<Settings>& running, const Settings& working) {
    return running && capture_params(*running) != capture_params(working);
}

Settings settings_to_apply(Settings working, const Settings& snapshot,
                           const std::string& engine_codec) {
    if (working.codec == snapshot.codec) working.codec = engine_codec;
    return working;
}

std::string ffmpeg_version_word(std::string_view output) {
    std::string_view line = output.substr(0, output.find('\n'));
    int word = 0;
    while (!line.empty()) {
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        std::size_t end = 0;
        while (end < line.size() && !is_space(line[end])) ++end;
        if (end == 0) break;
        if (++word == 3) return lossy_utf8(line.substr(0, end));
        line.remove_prefix(end);
    }
    return std::string(kNoVersion);
}

}  // namespace kestrava
