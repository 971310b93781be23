// The left panel of the main window: the library tabs and "Настройки" above, the
// status block at its foot (the engine's state, what it records, how full the
// replay buffer is, and the start, save and record buttons).
#pragma once

namespace kestrava {

struct App;
struct FramePass;

// Draws the sidebar's content into the current panel and carries out its clicks.
void draw_sidebar(App& app, FramePass& pass);

}  // namespace kestrava
