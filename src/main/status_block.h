// The status block at the foot of the sidebar: the state row (a pulsing dot, the
// state text with the recording time, the power and "Что записывать" buttons), the
// buffer line with what is being recorded, the buffer bar, and the start, save and
// record rows.
#pragma once

namespace kestrava {

struct App;
struct FramePass;

// Draws the block's content into the current (bottom) area and carries out its
// clicks on the engine.
void sidebar_bottom(App& app, FramePass& pass);

}  // namespace kestrava
