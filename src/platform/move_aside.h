// Setting a damaged state file aside without ever overwriting an earlier one.
#pragma once

#include <expected>
#include <filesystem>

namespace kestrava {

// The n-th "bad" name of a file, its extension replaced: config.json ->
// config.bad.json (n = 1), config.2.bad.json (n = 2) ... ; youtube.dat ->
// youtube.bad.json. A dot that begins the name starts no extension.
std::filesystem::path damaged_file_name(const std::filesystem::path& file, int number);

// Moves `file` to its "bad" name: config.json -> config.bad.json, else
// config.2.bad.json ... config.99.bad.json, each tried with RENAME_NOREPLACE and
// the next only after EEXIST. Returns the name used, or the errno of the failure
// (EEXIST when every name is taken).
std::expected<std::filesystem::path, int> move_aside_damaged(const std::filesystem::path& file);

}  // namespace kestrava
