// How the media folder is laid out and how file names tell kind and time.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrava {

// The month folder of a stamp: folder/"2025-03" for "2025-03-12_14-05-33" when
// the stamp has at least 7 bytes and its 7th byte ends a character; else
// folder/"other". Creates nothing.
std::filesystem::path month_dir(const std::filesystem::path& folder, std::string_view stamp);

}  // namespace kestrava
