// Which files of a library tab may go to the Trash: everything unstarred ("Удалить
// все"), or the unstarred files older than a number of days (the automatic
// cleanup, which also looks at the files' last-write times).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "gallery/gallery_view.h"

namespace kestrava {

// The age limit that stands for any age.
inline constexpr std::uint32_t kAnyAge = 4294967295;

// Whether a file's last-write day must be old enough too. A clip carries the
// stamp of the replay it was cut from, so its name alone can make a fresh file
// look old; the automatic cleanup asks for both.
enum class LastWriteAge : std::uint8_t { NotChecked, MustBeOld };

// The paths of the unstarred items, in display order, whose name's day lies
// more than `days` days before `today` (an item exactly that old is kept), and
// with MustBeOld whose last-write time's local day does too. With kAnyAge every
// unstarred item, whatever its dates.
std::vector<std::filesystem::path> cleanup_candidates(
    const GalleryView& view, std::uint32_t days, std::int64_t today,
    LastWriteAge last_write = LastWriteAge::NotChecked);

// The age limit of the automatic cleanup from the setting: 0 counts as 1, and
// the largest value (which would mean any age) as one day less.
std::uint32_t automatic_cleanup_days(std::uint32_t cleanup_days);

}  // namespace kestrava
