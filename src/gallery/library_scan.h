// The library folder scan: the media files of the three kind folders as
// LibraryItems, newest first, their upload tags, and the removal of thumbnails
// whose video is gone. A scan runs on its own thread and hands one ScanResult
// back through a future.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gallery/folder_listing.h"
#include "gallery/library_item.h"
#include "youtube/upload_tag.h"

namespace kestrava {

// What one scan sends back.
struct ScanResult {
    std::filesystem::path root;  // the media folder that was scanned
    // Replays, clips and recordings (the order of kMediaKinds), each newest first.
    std::array<std::vector<LibraryItem>, 3> items;
    // The tag of every item whose file carries one.
    UploadTags uploaded;
};

// The file stem as display text (invalid bytes as U+FFFD); empty without a file name.
std::string file_stem_string(const std::filesystem::path& path);

// The items for the entries that name media files, in entry order: regular files
// and (first-level) links named "replay_", "clip_" or "record_" + a valid date +
// "_" + "HH-MM" and anything + ".mp4". A regular file's record and upload tag are
// read by path; the tag goes into `tags`. A link gets the default record and no
// tag. Each item's thumbnail is thumbs_dir / (the raw stem + ".thumb").
std::vector<LibraryItem> items_from_entries(std::vector<DirEntry> entries, std::int64_t today,
                                            const std::filesystem::path& thumbs_dir,
                                            UploadTags& tags);

// The sort key of a file name: what follows its kind prefix; none without one.
std::optional<std::string_view> stamp_sort_key(std::string_view name);

// Each item's sort key (from its file name) with the item's position.
std::vector<std::pair<std::optional<std::string_view>, std::size_t>> stamp_sort_keys(
    const std::vector<LibraryItem>& items);

// Newest first: descending byte order of the sort keys, items without a key
// last, equal keys in their listed order.
void sort_newest_first(std::vector<LibraryItem>& items);

// Deletes every regular file "*.thumb" directly in thumbs_dir whose stem (raw
// bytes) is no item's stem. Anything else stays: other files, folders and links.
// Failures are ignored.
void remove_orphan_thumbnails(const std::filesystem::path& thumbs_dir,
                              const std::vector<LibraryItem>& items);

// One kind folder: its items newest first, orphans of thumbs_dir removed.
std::vector<LibraryItem> scan_folder(const std::filesystem::path& kind_folder,
                                     const std::filesystem::path& thumbs_dir, std::int64_t today,
                                     UploadTags& tags);

// The whole scan of the media folder `root` with the thumbnail cache at
// thumbs_root. A root that is not absolute gives three empty lists and touches
// nothing.
ScanResult scan_library(const std::filesystem::path& root,
                        const std::filesystem::path& thumbs_root);

// The body of a scan thread: scan_library, then the result into `sender`. Any
// failure is one line on stderr and leaves the promise unset, so the future
// reports a broken promise. A result nobody waits for is dropped.
void scan_thread(std::promise<ScanResult> sender, std::filesystem::path root,
                 std::filesystem::path thumbs_root);

// The thumbnail cache of the media folder: root/".cache"/"thumbs".
std::filesystem::path thumbs_root_of(const std::filesystem::path& root);

// Starts a detached scan thread of `root` with its thumbnail cache and gives
// the receiving end.
std::future<ScanResult> start_scan(const std::filesystem::path& root);

}  // namespace kestrava
