/*
 * Gathers starred items from three views into a fourth, ordered by the stamp in their names. It
 * sorts keys and pointers first and copies the items only when the result differs from what the
 * target holds.
 */
#include "gallery/favourites.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gallery/library_scan.h"
#include "gallery/media_names.h"

namespace kestrava {

// The result is valid only while `path` lives unchanged. Leaving the kind prefix out lets clips,
// replays and recordings sort together by time.
std::string_view favourite_sort_key(const std::filesystem::path& path) {
    // The view refers into the path's own text.
    const std::string_view full = path.native();
    const std::size_t slash = full.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? full : full.substr(slash + 1);
    return stamp_sort_key(name_stem(name)).value_or(std::string_view{});
}

void rebuild_favourites(const GalleryView& replays, const GalleryView& clips,
                        const GalleryView& recordings, GalleryView& favourites) {
    // Keys and pointers refer into the source views, which must not change until the copies below
    // are made.
    std::vector<std::pair<std::string_view, const LibraryItem*>> starred;
    for (const GalleryView* view : {&replays, &clips, &recordings}) {
        for (const LibraryItem& item : view->items()) {
            if (item.star) starred.emplace_back(favourite_sort_key(item.path), &item);
        }
    }
    // Keys compare as text, largest first; items with an empty key therefore end up last.
    std::stable_sort(starred.begin(), starred.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const LibraryItem*> refs;
    refs.reserve(starred.size());
    for (const auto& entry : starred) refs.push_back(entry.second);
    // An unchanged result leaves the target view untouched and saves copying the items.
    if (favourites.same_items(refs)) return;
    std::vector<LibraryItem> items;
    items.reserve(refs.size());
    for (const LibraryItem* item : refs) items.push_back(*item);
    favourites.set_items(std::move(items));
}

}  // namespace kestrava
