// The capture's periodic supervision, run by the watchdog every 2 s: it ages out a
// stopped ring, notices a dead FFmpeg, retries a failed capture, follows the sound
// devices, the monitors and the target application's window, and switches a game
// whose window records black to monitor capture. It acts only through the capture's
// lifecycle operations and shows nothing of its own.
#pragma once

#include "engine/engine.h"

namespace kestrava {

// One check. Runs on the watchdog thread; never throws for a disk, X or sound failure.
void health_check(Engine& engine);

}  // namespace kestrava
