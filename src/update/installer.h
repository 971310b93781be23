// Starting the downloaded installer as the program quits: in its own session and without
// the parent-death signal, so it outlives the program, with the one argument "--silent".
#pragma once

#include <filesystem>

namespace kestrava {

// Starts the installer and returns once it runs; a missing file or a failed start is
// ignored.
void run_installer(const std::filesystem::path& installer);

}  // namespace kestrava
