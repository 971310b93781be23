// Hashed sets and maps keyed by file paths, with the paths' own equality (so
// "a//b" and "a/b" are one key), for the library's per-file state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace kestrava {

struct PathHash {
    std::size_t operator()(const std::filesystem::path& path) const noexcept {
        return std::filesystem::hash_value(path);
    }
};

using PathSet = std::unordered_set<std::filesystem::path, PathHash>;

template <class T>
using PathMap = std::unordered_map<std::filesystem::path, T, PathHash>;

}  // namespace kestrava
