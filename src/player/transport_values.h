// The texts and numbers behind the player's toolbar: the speed steps and their
// captions, the time readout, the master volume under the pointer, the save
// row's progress and the track volume texts, and whether a file has edits worth
// saving. No drawing here.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kestrava {

class Player;

// The only speeds the speed button sets, slowest first.
inline constexpr std::array<double, 7> kSpeedSteps{0.5, 0.75, 1.0, 1.5, 2.0, 4.0, 8.0};
inline constexpr std::size_t kNormalSpeedStep = 2;

// The step of a speed; a speed that is not a step counts as the normal one.
std::size_t speed_step_of(double speed);

// What asked for a new speed in one pass.
struct SpeedRequest {
    bool click = false;        // primary click on the speed button: cycles
    bool faster = false;       // "]": stops at the fastest
    bool slower = false;       // "[": stops at the slowest
    bool right_click = false;  // back to the normal speed
};

// The step after this pass's request; the first that applies of: click or
// faster, slower, right click. Unchanged when nothing asked.
std::size_t speed_step_after(std::size_t step, const SpeedRequest& request);

// "0,75×", "1×", "3×": the shortest decimal text with a decimal comma.
std::string speed_caption(double speed);

// "1:15 / 1:02:05": both rounded to whole seconds, negatives as 0.
std::string transport_time_text(double current, double duration);

// The master volume for a pointer at x over a track from `left`, `width` wide:
// 0..1.
float volume_at_pointer(float x, float left, float width);

// "Сохраняю… 12%": whole per cent, exact halves to even.
std::string save_progress_text(float progress);

// "50%" for 0.5.
std::string track_volume_text(double volume);

// A cut, a mute, or a track gain other than 1 (not a number included).
bool has_edits(const Player& player);

}  // namespace kestrava
