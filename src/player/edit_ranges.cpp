/*
 * Inserts a range into a copied list, folding neighbours together, and finds the range at a given
 * time; neither call alters the caller's data.
 */
#include "player/edit_ranges.h"

#include <algorithm>
#include <compare>

namespace kestrava {

std::vector<EditRange> with_range(std::vector<EditRange> list, EditRange range) {
    list.push_back(range);
    std::ranges::stable_sort(list, [](const EditRange& a, const EditRange& b) {
        return std::strong_order(a.start, b.start) < 0;
    });
    std::vector<EditRange> merged;
    merged.reserve(list.size());
    for (const EditRange& r : list) {
        // Sorting leaves just the last merged range to compare: 2–5 then 5–7 gives 2–7, while max
        // keeps 2–9 whole when 3–4 follows.
        if (!merged.empty() && merged.back().end >= r.start) {
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

const EditRange* range_at(std::span<const EditRange> ranges, double t) {
    for (const EditRange& r : ranges) {
        if (r.contains(t)) return &r;
    }
    return nullptr;
}

}  // namespace kestrava
