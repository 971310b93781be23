/*
 * Turns the player's values into toolbar texts and pointer or key input into new values. The
 * functions keep no state, and only has_edits looks at a Player.
 */
#include "player/transport_values.h"

#include <fmt/format.h>

#include <algorithm>

#include "gallery/grid_layout.h"
#include "player/player.h"

namespace kestrava {

std::size_t speed_step_of(double speed) {
    // An exact comparison works because the button sets speeds from this same table; 3.0 is not in
    // it and gives step 2.
    const auto* found = std::find(kSpeedSteps.begin(), kSpeedSteps.end(), speed);
    return found == kSpeedSteps.end() ? kNormalSpeedStep
                                      : static_cast<std::size_t>(found - kSpeedSteps.begin());
}

std::size_t speed_step_after(std::size_t step, const SpeedRequest& request) {
    constexpr std::size_t kLast = kSpeedSteps.size() - 1;
    if (request.click && step >= kLast) return 0;
    // Capping before adding keeps the result in the table: step 6 becomes 5 + 1 = 6. A click there
    // has already wrapped to 0 above.
    if (request.click || request.faster) return std::min(step, kLast - 1) + 1;
    if (request.slower) return step == 0 ? 0 : step - 1;
    if (request.right_click) return kNormalSpeedStep;
    return step;
}

std::string speed_caption(double speed) {
    std::string text = fmt::format("{}", speed);
    std::replace(text.begin(), text.end(), '.', ',');
    return text + "×";
}

std::string transport_time_text(double current, double duration) {
    return duration_badge(current) + " / " + duration_badge(duration);
}

float volume_at_pointer(float x, float left, float width) {
    // Written as a negation so that a width that is not a number also avoids the division.
    if (!(width > 0)) return x > left ? 1.0f : 0.0f;
    return std::clamp((x - left) / width, 0.0f, 1.0f);
}

std::string save_progress_text(float progress) {
    return fmt::format("Сохраняю… {:.0f}%", static_cast<double>(progress) * 100.0);
}

std::string track_volume_text(double volume) { return fmt::format("{:.0f}%", volume * 100.0); }

bool has_edits(const Player& player) {
    return !player.cuts.empty() || !player.mutes.empty() || player.volume_game != 1.0f ||
           player.volume_voice != 1.0f;
}

}  // namespace kestrava
