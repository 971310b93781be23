// The private folder downloaded installers go to: $XDG_CACHE_HOME/Kestrava/updates (an
// absolute value only; else $HOME/.cache/Kestrava/updates), else <data folder>/updates.
// Missing folders are made 0700; a folder is used only when it is a directory, not a link,
// ours, with no group or other permission bits.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace kestrava {

// The folders to try, in order. Relative environment values are ignored.
std::vector<std::filesystem::path> update_folder_candidates(
    const std::optional<std::string>& xdg_cache_home, const std::optional<std::string>& home,
    const std::filesystem::path& data_folder);

struct PrivateFolder {
    std::filesystem::path path;
    UniqueFd fd;  // the folder, opened without following links
};

// Makes and opens the first usable candidate; else "Не удалось сохранить: {reason}".
std::expected<PrivateFolder, std::string> open_private_folder(
    const std::vector<std::filesystem::path>& candidates);

}  // namespace kestrava
