#include "main/settings_page_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/keys.h"
#include "platform/text.h"
#include "theme/formatters.h"

namespace kestrava {

namespace {

constexpr std::array<ReplayLengthMark, 5> kMarks{{
    {60, "1 мин"},
    {300, "5 мин"},
    {900, "15 мин"},
    {3600, "1 ч"},
    {14400, "4 ч"},
}};

constexpr std::array<QualityLevel, 3> kQualityLevels{{
    {19, "Высокое"},
    {23, "Среднее"},
    {28, "Экономное"},
}};

constexpr std::array<std::uint32_t, 4> kHeights{2160, 1440, 1080, 720};
constexpr std::array<std::uint32_t, 4> kFrameRates{30, 60, 120, 144};
constexpr std::array<std::uint32_t, 8> kCleanupAges{1, 3, 7, 14, 30, 60, 90, 180};

}  // namespace

std::span<const ReplayLengthMark> replay_length_marks() { return kMarks; }

double replay_length_start(std::uint32_t buffer_secs) {
    return std::clamp(static_cast<double>(buffer_secs), kReplayLengthRange.minimum,
                      kReplayLengthRange.maximum);
}

std::uint32_t replay_length_value(double value) {
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    if (!(value > 0)) return 0;
    if (value >= kMax) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

std::string replay_size_hint(std::optional<double> bytes_per_second, std::uint32_t buffer_secs,
                             bool capture_running) {
    if (bytes_per_second) {
        const double rate = *bytes_per_second;
        return fmt::format(
            "Запись идёт со скоростью ≈ {} Мбит/с: буфер займёт ≈ {} на диске, полный повтор "
            "весит столько же.",
            std::llround(rate * 8 / 1'000'000), format_size(buffer_secs * rate));
    }
    if (capture_running) return "Размер на диске станет известен через несколько секунд записи.";
    return "Размер на диске станет известен, когда начнётся запись.";
}

std::string codec_shown_text(std::string_view codec,
                             const std::optional<std::vector<std::string>>& working) {
    std::string label = encoder_label(codec);
    if (working && std::ranges::find(*working, codec) == working->end())
        return fmt::format("{} (не работает на этом ПК)", label);
    return label;
}

std::vector<EncoderRow> codec_entries(const std::optional<std::vector<std::string>>& working) {
    std::vector<EncoderRow> rows;
    for (const EncoderRow& row : encoder_table())
        if (!working || std::ranges::find(*working, row.id) != working->end()) rows.push_back(row);
    return rows;
}

std::string_view codec_hint(std::string_view codec) {
    return codec.starts_with("lib") ? "Кодирование на процессоре." : "Аппаратное кодирование.";
}

std::span<const QualityLevel> quality_levels() { return kQualityLevels; }

std::uint32_t nearest_quality_level(std::uint32_t quality) {
    const auto distance = [quality](std::uint32_t level) {
        return level > quality ? level - quality : quality - level;
    };
    // Strictly nearer only replaces, so earlier (better) levels win ties.
    std::uint32_t best = kQualityLevels[0].value;
    for (const QualityLevel& level : kQualityLevels)
        if (distance(level.value) < distance(best)) best = level.value;
    return best;
}

std::string resolution_text(std::uint32_t height) {
    return height == 0 ? std::string("Исходное") : fmt::format("{}p", height);
}

std::vector<ChoiceEntry> resolution_entries(const Settings& settings,
                                            std::span<const Monitor> monitors) {
    std::optional<std::uint32_t> limit;
    if (settings.window_exe.empty() && settings.monitor < monitors.size())
        limit = monitors[settings.monitor].height;
    std::vector<ChoiceEntry> entries{{0, resolution_text(0)}};
    for (std::uint32_t height : kHeights)
        if (!limit || height < *limit) entries.push_back({height, resolution_text(height)});
    return entries;
}

std::string fps_text(std::uint32_t fps) { return fmt::format("{} кадров/с", fps); }

std::vector<ChoiceEntry> fps_entries() {
    std::vector<ChoiceEntry> entries;
    for (std::uint32_t fps : kFrameRates) entries.push_back({fps, fps_text(fps)});
    return entries;
}

TrackLayoutHint track_layout_hint(MicMode mode, bool system_audio) {
    const bool mic = mode != MicMode::Off;
    if (mic && system_audio)
        return {
            "Звук игры и голос сохраняются в три дорожки: общая, игра и голос. Громкость "
            "каждой можно поправить в плеере.",
            true};
    if (!mic && !system_audio)
        return {
            "Звук не записывается: включите микрофон или выберите источник в окне «Что "
            "записывать».",
            false};
    return {"Звук сохраняется в одну дорожку.", mic};
}

bool ptt_key_collides(const Settings& settings) {
    const std::uint32_t key = settings.ptt_key;
    return key == settings.uk_key || key == settings.rk_key || key == settings.hk_key;
}

std::string ptt_collision_toast(std::uint32_t ptt_key) {
    return fmt::format("{} уже занята другим сочетанием\nНазначьте другую кнопку микрофона",
                       key_name(ptt_key));
}

bool key_unreadable(std::uint32_t vk) {
    return evdev_codes_for_key(vk).empty() && !x_button_for_key(vk);
}

std::span<const std::uint32_t> cleanup_age_options() { return kCleanupAges; }

std::string cleanup_age_label(std::uint32_t days) {
    if (days <= 1) return "Старше суток";
    if (days % 10 == 1 && days != 11) return fmt::format("Старше {} дня", days);
    return fmt::format("Старше {} дней", days);
}

std::string library_usage_line(std::uint64_t replays, std::uint64_t clips, std::uint64_t recordings,
                               std::optional<std::uint64_t> free) {
    const auto size = [](std::uint64_t bytes) { return format_size(static_cast<double>(bytes)); };
    const std::string free_part =
        free ? fmt::format(" Свободно на диске: {}.", size(*free)) : std::string();
    return fmt::format("Библиотека: {} (повторы {}, нарезки {}, записи {}).{}",
                       size(replays + clips + recordings), size(replays), size(clips),
                       size(recordings), free_part);
}

FolderPickDecision decide_folder_pick(const FolderPick& pick, bool network) {
    if (!pick.opened) return {std::nullopt, "Не удалось открыть выбор папки\nВпишите путь в поле"};
    if (!pick.folder) return {};
    const std::string& bytes = pick.folder->native();
    if (!is_valid_utf8(bytes))
        return {std::nullopt, "Эту папку выбрать нельзя\nВ её имени есть символы не в UTF-8"};
    if (network)
        return {std::nullopt, "Сетевые папки не поддерживаются\nВыберите папку на диске этого ПК"};
    return {bytes, std::nullopt};
}

}  // namespace kestrava
