// Reading config.json once at start, setting a damaged file aside.
#pragma once

#include <filesystem>

#include "engine/settings.h"

namespace kestrava {

struct LoadedSettings {
    Settings settings;
    bool busy = false;  // the file could be neither read nor moved aside
};

// Missing file: defaults, silently. Damaged or unreadable: moved aside, failure
// tone and warning toast, defaults; busy when the move failed too.
LoadedSettings load_settings(const std::filesystem::path& config_path);

}  // namespace kestrava
