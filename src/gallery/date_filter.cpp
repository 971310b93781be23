/*
 * Maps each date filter to its chip label and to a test on an item's day number or star.
 */
#include "gallery/date_filter.h"

namespace kestrava {

std::string_view date_filter_label(DateFilter filter) {
    switch (filter) {
        case DateFilter::All:
            return "Все";
        case DateFilter::Today:
            return "Сегодня";
        case DateFilter::Yesterday:
            return "Вчера";
        case DateFilter::Week:
            return "7 дней";
        case DateFilter::Month:
            return "30 дней";
        case DateFilter::Favourites:
            return "Избранное";
    }
    // A value outside the enumerators is labelled as All, and passes_date_filter likewise lets
    // every item through for it.
    return "Все";
}

bool passes_date_filter(DateFilter filter, const LibraryItem& item, std::int64_t today) {
    switch (filter) {
        case DateFilter::All:
            return true;
        case DateFilter::Today:
            return item.day == today;
        case DateFilter::Yesterday:
            return item.day == today - 1;
        case DateFilter::Week:
            // With today at 100 the oldest day that passes is 94, so the seven days include today.
            return item.day > today - 7;
        case DateFilter::Month:
            return item.day > today - 30;
        case DateFilter::Favourites:
            return item.star;
    }
    return true;
}

}  // namespace kestrava
