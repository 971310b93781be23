/*
 * Picks unstarred files for removal by comparing day numbers, with both dates having to pass when
 * the caller asks.
 */
#include "gallery/library_cleanup.h"

#include <algorithm>

#include "gallery/day_number.h"

namespace kestrava {

std::vector<std::filesystem::path> cleanup_candidates(const GalleryView& view, std::uint32_t days,
                                                      std::int64_t today, LastWriteAge last_write) {
    std::vector<std::filesystem::path> paths;
    // With today 100 and days 30 the limit is 70: day 69 qualifies, day 70 stays.
    const std::int64_t limit = today - static_cast<std::int64_t>(days);
    for (const LibraryItem& item : view.items()) {
        if (item.star) continue;
        if (days != kAnyAge) {
            if (item.day >= limit) continue;
            if (last_write == LastWriteAge::MustBeOld && local_day_number(item.modified) >= limit) {
                continue;
            }
        }
        paths.push_back(item.path);
    }
    return paths;
}

std::uint32_t automatic_cleanup_days(std::uint32_t cleanup_days) {
    // Keeps the setting from reaching kAnyAge, which would skip both date checks.
    return std::clamp<std::uint32_t>(cleanup_days, 1, kAnyAge - 1);
}

}  // namespace kestrava
