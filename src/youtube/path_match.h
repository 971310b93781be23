// Comparing file paths as paths: equal when their lists of components are, split
// at "/" only, empty and "." components dropped, ".." kept, bytes compared.
#pragma once

#include <cstddef>
#include <filesystem>

namespace kestrava {

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// A hash over the same component list, so equal paths hash alike.
std::size_t path_match_hash(const std::filesystem::path& path);

// The components of `folder` are a prefix of those of `path`.
bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace kestrava
