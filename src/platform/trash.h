// Moving files to the desktop's trash (the freedesktop trash through GIO). A file
// the trash refuses (a tmpfs or other system-internal mount, a drive where no trash
// folder can be made) stays where it is; nothing is ever deleted for good.
#pragma once

#include <filesystem>
#include <vector>

namespace kestrava {

// Trashes each path in order and returns the given paths that are gone afterwards,
// in their order; a path that was already missing counts as gone.
std::vector<std::filesystem::path> move_to_recycle_bin(
    const std::vector<std::filesystem::path>& paths);

}  // namespace kestrava
