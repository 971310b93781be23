// DateFilter: the date chips of the library's filter bar, their labels and the
// test each applies to an item, given today's day number.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "gallery/library_item.h"

namespace kestrava {

enum class DateFilter : std::uint8_t { All, Today, Yesterday, Week, Month, Favourites };

inline constexpr std::array<DateFilter, 6> kDateFilters = {
    DateFilter::All,  DateFilter::Today, DateFilter::Yesterday,
    DateFilter::Week, DateFilter::Month, DateFilter::Favourites};

// "Все", "Сегодня", "Вчера", "7 дней", "30 дней", "Избранное".
std::string_view date_filter_label(DateFilter filter);

// Today: the item's day is today; Yesterday: today − 1; Week and Month: later
// than today − 7 and today − 30 (so days after today pass too); Favourites:
// starred; All: always.
bool passes_date_filter(DateFilter filter, const LibraryItem& item, std::int64_t today);

}  // namespace kestrava
