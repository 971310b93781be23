// Writing the settings in force to config.json.
#pragma once

#include "engine/engine.h"

namespace kestrava {

// Writes the engine's settings to its config_path through the atomic companion
// write. Calls run one after another (a process-wide lock, taken before the
// settings lock, which is held only to copy). A save refused because the file was
// busy at start, or a failed write, is reported through the status with one
// announcement per change of the status text.
void save_settings(Engine& engine);

}  // namespace kestrava
