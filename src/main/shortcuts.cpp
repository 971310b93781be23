#include "main/shortcuts.h"

#include "main/app.h"
#include "main/frame_pass.h"

namespace kestrava {

void hotkey_capture_step(App&, FramePass&) {}
void window_shortcuts(App&, FramePass&) {}
void escape_step(App&, FramePass&) {}

}  // namespace kestrava
