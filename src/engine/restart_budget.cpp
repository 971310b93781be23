/*
 * Decides from a caller-owned list of past restarts whether another may run, and words the
 * refusal. restart_budget prunes the list, then records or refuses; the instant it returns on
 * refusal is meant for next_try_wall_time, whose result, broken down to a std::tm, fills the
 * texts. Both clocks are passed in, so nothing here reads the time.
 */
#include "engine/restart_budget.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace kestrava {

namespace {

constexpr auto kRestartWindow = std::chrono::seconds(300);
constexpr std::size_t kRestartsInWindow = 3;
constexpr FileTime kMinuteTicks = 60 * kFileTimeTicksPerSecond;

std::string clock_text(const std::tm& at) {
    return fmt::format("{:02}:{:02}", at.tm_hour, at.tm_min);
}

}  // namespace

void retain_recent_restarts(std::vector<MonoTime>& restarts, MonoTime now) {
    std::erase_if(restarts, [now](MonoTime t) {
        if (t > now) return false;
        // The cast drops fractions: an age of 299.9 s counts as 299 and stays, 300 s goes.
        return std::chrono::duration_cast<std::chrono::seconds>(now - t) >= kRestartWindow;
    });
}

RestartAnswer restart_budget(std::vector<MonoTime>& restarts, MonoTime now, bool counted) {
    retain_recent_restarts(restarts, now);
    if (!counted) return {.allowed = true, .next_try = std::nullopt};
    if (restarts.size() < kRestartsInWindow) {
        restarts.push_back(now);
        return {.allowed = true, .next_try = std::nullopt};
    }
    // A refusal is not recorded, so repeated tries do not push the next one back. With restarts at
    // 0, 100 and 200 s, a call at 250 s is refused until 300 s, when the first one drops out.
    const MonoTime oldest = *std::min_element(restarts.begin(), restarts.end());
    return {.allowed = false, .next_try = oldest + kRestartWindow};
}

FileTime next_try_wall_time(MonoTime at, MonoTime mono_now, FileTime wall_now) {
    const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(at - mono_now);
    const FileTime exact = wall_now + static_cast<FileTime>(ahead.count() / 100);
    // 14:05:20 leaves 20 s and becomes 14:06:00. For a negative time the remainder is negative
    // too, so subtracting it already rounds up: -70 s becomes -60 s.
    const FileTime rest = exact % kMinuteTicks;
    if (rest == 0) return exact;
    return exact - rest + (rest > 0 ? kMinuteTicks : 0);
}

std::string refusal_status(const std::tm& next_try, std::string_view last_error) {
    std::string text = fmt::format(
        "Запись остановлена: три сбоя за пять минут, следующая попытка в {}", clock_text(next_try));
    if (!last_error.empty()) text += fmt::format(". Последняя ошибка: {}", last_error);
    return text;
}

std::string refusal_detail(const std::tm& next_try) {
    return fmt::format("Три сбоя за пять минут, следующая попытка в {}", clock_text(next_try));
}

}  // namespace kestrava
