// The library grid of one tab: the filter header, then the tab's filtered items
// in day groups with a heading each, as rows of equal tiles (picture, length,
// uploaded mark, star, title and meta line). Only rows on screen or within one
// screen of it are laid out, and only their files are asked for thumbnails; the
// tiles of those off the screen only take their place while nothing is held and
// no popup is open. The rows come from the view, which keeps them between passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gallery/gallery_view.h"
#include "gallery/grid_layout.h"
#include "gallery/tile_action.h"

namespace kestrava {

inline constexpr std::string_view kNoMatchText =
    "Ничего не найдено. Сбросьте фильтры или поищите по другому названию.";

// The watch link of a file's upload on the connected channel, if any.
using WatchLinkLookup = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Draws the tab into the current window at the cursor, over the available width,
// with `today` as the day number of the headings and date chips. Returns the
// action of the last tile in drawing order that reported one.
std::optional<TileAction> gallery_grid(GalleryView& view, const WatchLinkLookup& lookup,
                                       std::int64_t today);
// The same with the local today (today_day_number).
std::optional<TileAction> gallery_grid(GalleryView& view, const WatchLinkLookup& lookup);

// One tile at the cursor, tw × (th + 50). Its ids live in the scope of the hash of
// the path's bytes, so its star and menu stay with the file wherever it moves.
std::optional<TileAction> gallery_tile(const GalleryView& view, const LibraryItem& item,
                                       const GridGeometry& geometry,
                                       const std::optional<std::string>& watch_link);

// The id scope of a file: the hash of its path's bytes, for ImGui::PushID(int).
int path_id(const std::filesystem::path& path);

}  // namespace kestrava
