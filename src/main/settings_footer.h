// The footer of the settings window while changed capture settings wait: the notice
// and the buttons "Применить" (restart the capture with them now) and "Отменить"
// (take the running capture's values back).
#pragma once

namespace kestrava {

struct App;
struct FramePass;

// The footer row in the current area (58 points high).
void settings_footer(App& app, FramePass& pass);

// "Настройки изменены" and what applying costs, one below the other.
void settings_changed_notice();

// The two buttons at the right end of the row, and what they do. "Применить" hands
// the working copy to the engine (keeping the engine's codec unless this pass
// edited it) and restarts the capture, blocking the pass. "Отменить" puts the
// running capture's values back into the working copy.
void settings_apply_buttons(App& app, FramePass& pass);

}  // namespace kestrava
