// The two-level folder listing the start-up purge and the library scan use: a
// folder's entries with its direct sub-folders' files in their place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_time.h"

namespace kestrava {

enum class EntryType : std::uint8_t { Regular, Directory, Symlink, Other };

// One folder entry as the listing read it (the link itself, never its target).
struct DirEntry {
    std::filesystem::path path;
    std::string name;  // the entry's file-name bytes
    EntryType type = EntryType::Other;
    FileTime last_write = 0;
    std::uint64_t size = 0;
};

// The entries of `folder` in the order the folder yields them, each real
// sub-folder replaced in place by its entries that are neither folders nor
// links; deeper folders are not visited. Links are kept as entries at the first
// level. Entries that cannot be examined and folders that cannot be read add
// nothing; the listing itself never fails.
std::vector<DirEntry> list_files_two_levels(const std::filesystem::path& folder);

}  // namespace kestrava
