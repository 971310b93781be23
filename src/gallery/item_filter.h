// The filter the library grid applies to each item of a tab: the date chip, the
// chosen game and the words of the search field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/gallery_view.h"

namespace kestrava {

// The search text in lower case, split at blanks (spaces, tabs, line breaks),
// empty pieces dropped.
std::vector<std::string> search_words(std::string_view search);

// Whether the view's item at `index` passes the view's date chip, its game
// (equal byte for byte, when one is chosen) and every search word (each a
// substring of the item's search text, in any order).
bool item_matches_filter(const GalleryView& view, std::int64_t today,
                         std::span<const std::string> words, std::size_t index);

// The indices of the view's items that pass its filters, in item order.
std::vector<std::size_t> collect_matching_indices(const GalleryView& view, std::int64_t today,
                                                  std::span<const std::string> words);

}  // namespace kestrava
