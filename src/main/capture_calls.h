// The two places where the shell starts and stops the capture: at start-up, as a
// manual start, and when the program quits.
#pragma once

#include "engine/engine.h"

namespace kestrava {

void start_capture_at_launch(Engine& engine);
void stop_capture_at_quit(Engine& engine);

}  // namespace kestrava
