// Comparing file paths the way the records of uploaded files do: by components,
// split at "/" only, with empty and "." components dropped and ".." kept, each
// compared byte for byte (no case folding; "\" is an ordinary file-name byte).
// Also the hash that goes with that equality, a set of paths built on it, and
// the test whether a path lies inside a folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kestrava {

// The path's one text among all paths equal to it: its components joined by
// "/", with a leading "/" when the path is absolute. "/v//a/./b" gives "/v/a/b";
// an empty path and "." give "".
std::string path_match_key(std::string_view path);
// The same for a path's text (invalid UTF-8 as U+FFFD), the form the records keep.
std::string path_match_key_of(const std::filesystem::path& path);

// Equal as paths, without building either key.
bool same_path(std::string_view a, std::string_view b);

// True when `folder`'s components begin `path`'s (the folder itself included).
// A folder without components (empty, ".") contains nothing, so an unset media
// folder never claims a file.
bool path_inside_folder(std::string_view path, std::string_view folder);

// The same comparison on file paths' own bytes (no text conversion), for paths
// that are compared with each other rather than with the records' texts.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// A hash over the same component list, so equal paths hash alike.
std::size_t path_match_hash(const std::filesystem::path& path);
// The components of `folder` begin those of `path`, as path_inside_folder.
bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

// A set of paths compared as above; lookups cost one key each.
class PathMatchSet {
   public:
    void reserve(std::size_t count) { keys_.reserve(count); }
    void insert(std::string_view path) { keys_.insert(path_match_key(path)); }
    void insert_path(const std::filesystem::path& path) { keys_.insert(path_match_key_of(path)); }
    bool contains(std::string_view path) const {
        return !keys_.empty() && keys_.contains(path_match_key(path));
    }
    bool contains_path(const std::filesystem::path& path) const {
        return !keys_.empty() && keys_.contains(path_match_key_of(path));
    }
    // For a key already made with path_match_key or path_match_key_of.
    bool contains_key(const std::string& key) const { return keys_.contains(key); }
    std::size_t size() const { return keys_.size(); }

   private:
    std::unordered_set<std::string> keys_;
};

}  // namespace kestrava
