// The process-wide cloud index (youtube_cloud.json): every video uploaded through
// the program with the channel it went to, kept after its file is gone.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/guarded.h"

namespace kestrava {

// Video id -> channel (the channel id, an older entry's title, or empty).
using CloudMap = std::map<std::string, std::string>;
using CloudIndex = Guarded<CloudMap>;

inline CloudIndex cloud_index;
// youtube_cloud.json once loaded; none before, and for the whole run when the file
// was there but unreadable or damaged.
inline Guarded<std::optional<std::filesystem::path>> cloud_index_path;
// Held for the whole of one write of youtube_cloud.json.
inline std::mutex cloud_save_lock;

// youtube_cloud.json beside the given youtube.dat.
std::filesystem::path cloud_file_path(const std::filesystem::path& account_path);

std::string serialize_cloud_index(const CloudMap& index);
// Strict: one object of string values, blanks around it only, depth at most 128.
std::expected<CloudMap, std::string> deserialize_cloud_index(std::string_view bytes);

// Writes the whole index when cloud_index_path is set; failures are dropped.
void save_cloud_index();

struct LoadedCloud {
    CloudMap index;
    bool bad = false;  // there but unreadable or unparsable (0 bytes included)
};
LoadedCloud read_cloud_file(const std::filesystem::path& path);

}  // namespace kestrava
