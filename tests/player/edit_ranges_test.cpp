// Cut and mute lists: appending, ordering and merging, and looking a time up.
#include "player/edit_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <limits>

namespace kestrava {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Feeds the edits to with_range one by one, so each later edit meets a list that is already
// ordered and merged.
std::vector<EditRange> apply(std::initializer_list<EditRange> edits) {
    std::vector<EditRange> list;
    for (const EditRange& r : edits) list = with_range(std::move(list), r);
    return list;
}

// Compares bit for bit, so NaN starts compare equal to themselves.
bool same(const std::vector<EditRange>& a, const std::vector<EditRange>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // With == a NaN would differ from itself and -0.0 would equal 0.0; the total order of
        // strong_order tells them apart by their bits.
        if (std::strong_order(a[i].start, b[i].start) != 0) return false;
        if (std::strong_order(a[i].end, b[i].end) != 0) return false;
    }
    return true;
}

TEST(EditRanges, EditSequences) {
    struct Case {
        const char* name;
        std::initializer_list<EditRange> edits;
        std::vector<EditRange> want;
    };
    // Ranges that touch are merged like ones that overlap: {1.5, 5} overlaps {1, 2} and touches
    // {5, 6}, so all three become {1, 6}. NaN starts sort by sign, below or above the numbers, and
    // a NaN end does not take in the range after it.
    const Case cases[] = {
        {"overlapping", {{10, 12}, {11, 15}}, {{10, 15}}},
        {"touching", {{10, 12}, {12, 14}}, {{10, 14}}},
        {"earlier after later", {{10, 15}, {5, 6}}, {{5, 6}, {10, 15}}},
        {"inside an existing one", {{10, 15}, {11, 12}}, {{10, 15}}},
        {"one bridging two", {{1, 2}, {5, 6}, {1.5, 5}}, {{1, 6}}},
        {"same start, shorter first", {{10, 11}, {10, 12}}, {{10, 12}}},
        {"same start, longer first", {{10, 12}, {10, 11}}, {{10, 12}}},
        {"empty range kept", {{3, 3}}, {{3, 3}}},
        {"past the end kept unclamped", {{18, 25}}, {{18, 25}}},
        {"NaN start goes last", {{10, 12}, {kNaN, 5}}, {{10, 12}, {kNaN, 5}}},
        {"negative NaN start goes first", {{10, 12}, {-kNaN, 5}}, {{-kNaN, 5}, {10, 12}}},
        {"NaN end is not extended over", {{1, kNaN}, {2, 3}}, {{1, kNaN}, {2, 3}}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same(apply(c.edits), c.want)) << c.name;
    }
}

TEST(EditRanges, LookUp) {
    const std::vector<EditRange> ranges{{5, 6}, {10, 15}};
    struct Case {
        double t;
        const EditRange* want;
    };
    // A range holds its start but not its end: 5.0 finds the first range and 6.0 finds none. The
    // expected values are addresses inside `ranges`, so range_at must point into the caller's list
    // and not at a copy.
    const Case cases[] = {
        {4.99, nullptr},  {5.0, &ranges[0]}, {5.999, &ranges[0]}, {6.0, nullptr},
        {12, &ranges[1]}, {15.0, nullptr},   {kNaN, nullptr},     {-1, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(range_at(ranges, c.t), c.want) << c.t;
    EXPECT_EQ(range_at({}, 1.0), nullptr);
}

}  // namespace
}  // namespace kestrava
