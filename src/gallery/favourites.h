// The favourites tab: the starred items of the three kind tabs, newest first.
#pragma once

#include <filesystem>
#include <string_view>

#include "gallery/gallery_view.h"

namespace kestrava {

// A favourite's order key: the file stem after its kind prefix; empty without one.
std::string_view favourite_sort_key(const std::filesystem::path& path);

// Collects the starred items of replays, clips and recordings (in that order),
// sorts them by key, larger first, equal keys in collection order, and gives
// them to `favourites` unless it already holds exactly these items.
void rebuild_favourites(const GalleryView& replays, const GalleryView& clips,
                        const GalleryView& recordings, GalleryView& favourites);

}  // namespace kestrava
