// The pending dialog of a drawn pass: the card over the dimmed backdrop, closing it
// by a backdrop click or Escape, and the action of a confirmed dialog.
#pragma once

namespace kestrava {

struct App;
struct FramePass;

void dialog_step(App& app, FramePass& pass);

}  // namespace kestrava
