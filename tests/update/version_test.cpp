/*
 * These tests pin down how version texts are split at dots into numbers and compared from the
 * left. The table compares candidates with the fixed version 1.0.2, and the last test looks at the
 * split itself, including pieces that are not numbers.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kestrava {
namespace {

struct NewerCase {
    std::string_view candidate;
    bool newer;
};

void PrintTo(const NewerCase& c, std::ostream* out) { *out << '"' << c.candidate << '"'; }

class VersionNewerThanCurrent : public ::testing::TestWithParam<NewerCase> {};

TEST_P(VersionNewerThanCurrent, ComparesNumbersFromTheLeft) {
    // "1.0.10" becomes 1, 0, 10 and wins because 10 is above 2, while "1.0.3-beta" becomes 1, 0, 0
    // and loses at the third number.
    EXPECT_EQ(version_newer(GetParam().candidate, "1.0.2"), GetParam().newer)
        << GetParam().candidate;
}

// The two long values sit on either side of the 64-bit limit: the larger doesn't fit and counts as
// 0, the smaller is the maximum.
INSTANTIATE_TEST_SUITE_P(Table, VersionNewerThanCurrent,
                         ::testing::Values(NewerCase{"1.0.10", true},       // numbers, not text
                                           NewerCase{"1.1", true},          //
                                           NewerCase{"1.0.2.1", true},      // longer, same prefix
                                           NewerCase{"1.0.2", false},       //
                                           NewerCase{"1.0.3-beta", false},  // 1, 0, 0
                                           NewerCase{"V1.2.0", false},      // 0, 2, 0
                                           NewerCase{"2", true},            // "vv2" stripped
                                           NewerCase{"+1.+0.+3", true},     // a plus is allowed
                                           NewerCase{"1.0.-3", false},      // a minus is not
                                           NewerCase{"18446744073709551616", false},  // too large
                                           NewerCase{"18446744073709551615", true},
                                           NewerCase{"", false},          //
                                           NewerCase{"1..3", true},       // 1, 0, 3
                                           NewerCase{"1.0.2.0", true}));  // longer wins

TEST(VersionNumbers, PiecesThatAreNotNumbersCountAsZero) {
    using Numbers = std::vector<std::uint64_t>;
    EXPECT_EQ(version_numbers("1.0.3-beta"), (Numbers{1, 0, 0}));
    // A plus without digits gives 0, "+7" gives 7, and the leading space turns " 1" into 0.
    EXPECT_EQ(version_numbers("+.+7. 1"), (Numbers{0, 7, 0}));
    EXPECT_EQ(version_numbers(""), (Numbers{0}));
}

}  // namespace
}  // namespace kestrava
