#include "main/sidebar.h"

#include "main/app.h"
#include "main/frame_pass.h"

namespace kestrava {

void draw_sidebar(App&, FramePass&) {}

}  // namespace kestrava
