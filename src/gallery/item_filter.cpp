/*
 * Selects a tab's items by date, game and search words. search_words prepares the typed text once,
 * and collect_matching_indices then tests each item against those words, giving ascending indices
 * that keep the items' order.
 */
#include "gallery/item_filter.h"

#include <algorithm>

#include "platform/text.h"

namespace kestrava {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string> search_words(std::string_view search) {
    const std::string lower = lower_case(search);
    std::vector<std::string> words;
    std::string_view rest = lower;
    while (!rest.empty()) {
        const auto start = std::find_if_not(rest.begin(), rest.end(), is_blank);
        const auto end = std::find_if(start, rest.end(), is_blank);
        // For " foo  bar " this adds "foo" and "bar"; on the trailing blank start equals end,
        // nothing is added and the rest becomes empty, which ends the loop.
        if (start != end) words.emplace_back(start, end);
        rest = std::string_view(end, rest.end());
    }
    return words;
}

bool item_matches_filter(const GalleryView& view, std::int64_t today,
                         std::span<const std::string> words, std::size_t index) {
    const LibraryItem& item = view.items().at(index);
    if (!passes_date_filter(view.date_filter, item, today)) return false;
    if (!view.game_filter.empty() && item.game != view.game_filter) return false;
    // With no words all_of is true, so an empty search passes every item. The comparison is by
    // bytes, so item.search must already be in lower case like the words.
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
        return item.search.find(word) != std::string::npos;
    });
}

std::vector<std::size_t> collect_matching_indices(const GalleryView& view, std::int64_t today,
                                                  std::span<const std::string> words) {
    std::vector<std::size_t> kept;
    kept.reserve(view.items().size());
    for (std::size_t i = 0; i < view.items().size(); ++i) {
        if (item_matches_filter(view, today, words, i)) kept.push_back(i);
    }
    return kept;
}

}  // namespace kestrava
