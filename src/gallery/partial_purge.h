// The start-up removal of partial files left by an earlier run.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_time.h"

namespace kestrava {

// True for a name whose extension is exactly "part" or "fc" (byte for byte).
bool is_partial_file_name(std::string_view name);

// Deletes the partial files (see is_partial_file_name) lying directly in
// "Replays", "Clips" or "Recordings" under `root` or in their direct sub-folders,
// and only those last written before `before`, so the partial files of the
// current run stay. A link is removed itself, never its target. Failures are
// ignored.
void purge_partial_files(const std::filesystem::path& root, FileTime before);

}  // namespace kestrava
