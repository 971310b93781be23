/*
 * Turns the engine's status text and its age into a label and a colour. The texts are matched by
 * their beginnings, so rewording a status elsewhere changes what the button shows.
 */
#include "main/save_button.h"

#include <algorithm>
#include <array>

#include "theme/accent.h"
#include "theme/palette.h"

namespace kestrava {

namespace {

constexpr Color kSavedGreen{76, 183, 130, 255};
constexpr Color kFailedRed{235, 87, 87, 255};

// Statuses after which nothing was saved.
constexpr std::array<std::string_view, 3> kFailurePrefixes{"Не удалось сохранить", "Запись не идёт",
                                                           "Запись ждёт"};

}  // namespace

SaveButtonState save_button_state(std::string_view status,
                                  std::chrono::steady_clock::duration since_change) {
    // The cast drops fractions: at 3.9 s the count is 3, so a failure still shows, while a success
    // has been gone since 3.0 s. Negative ages become 0.
    const auto whole_seconds =
        std::max(std::chrono::duration_cast<std::chrono::seconds>(since_change).count(),
                 std::chrono::seconds::rep{0});
    // This state has no time limit; it lasts as long as the status does.
    if (status == "Сохраняю…") return {"Сохраняю…", theme_color(7)};
    if (status.starts_with("Сохранено") && whole_seconds < 3) return {"Сохранено", kSavedGreen};
    for (const std::string_view prefix : kFailurePrefixes) {
        if (status.starts_with(prefix) && whole_seconds <= 3) return {"Не сохранено", kFailedRed};
    }
    return {"Сохранить", accent_color()};
}

}  // namespace kestrava
