// Replacing a file's content so that it holds either the old or the new bytes,
// never a part of the new ones: write a companion, fsync, rename over the target.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

namespace kestrava {

// The companion of a target: its extension replaced by "tmp" (config.json ->
// config.tmp, a.b.c -> a.b.tmp); a name without extension (or whose only dot
// begins it) gets ".tmp" appended (noext -> noext.tmp, .x -> .x.tmp).
std::filesystem::path atomic_companion_path(const std::filesystem::path& target);

// Writes the bytes through the companion (mode 0600) and moves it over the
// target; on failure returns the errno of the first failing step. The companion
// is left behind on failure; the target keeps its previous content.
std::expected<void, int> write_file_atomic(const std::filesystem::path& target,
                                           std::string_view bytes);

}  // namespace kestrava
