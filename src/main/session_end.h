// The end of the session: SIGTERM, SIGHUP, SIGINT or the loss of the X connection.
// Once the first pass has armed it with the engine, the settings are saved; then
// the process ends with exit code 0. The capture is not stopped: FFmpeg goes with
// the process through its parent-death signal.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace kestrava {

// Arms the session end with an engine; the first engine stays.
void publish_engine(std::shared_ptr<Engine> engine);
std::shared_ptr<Engine> published_engine();

// The one end-of-session procedure: saves the settings when armed, then ends the
// process. A second caller blocks for good while the first finishes.
[[noreturn]] void end_session();

// Blocks SIGTERM, SIGHUP and SIGINT in the calling thread (main calls it first, so
// every later thread inherits the mask).
void block_session_signals();

// Starts the thread that waits for those signals and runs end_session.
void start_session_signal_thread();

}  // namespace kestrava
