#include "main/dialog_step.h"

#include "main/app.h"
#include "main/frame_pass.h"

namespace kestrava {

void dialog_step(App& app, FramePass&) { app.draw_update_offer(); }

}  // namespace kestrava
