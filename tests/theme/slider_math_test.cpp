/*
 * Checks the mapping between a slider's position, as a fraction of its length, and its value, in
 * both directions and on linear and logarithmic scales.
 */
#include "theme/slider_math.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

constexpr SliderRange kSeconds{60, 14400, 60, false};
constexpr SliderRange kSecondsLog{60, 14400, 60, true};

struct ValueCase {
    SliderRange range;
    double fraction;
    double expected;
};

TEST(SliderMath, ValueAtFractionIsSteppedAndKeptInRange) {
    const ValueCase cases[] = {
        {kSeconds, 0.5, 7260},      // 7230 lies halfway between 7200 and 7260
        {kSecondsLog, 0.5, 900},    // sqrt(60 * 14400) ~ 929.5
        {kSeconds, -0.3, 60},       // past the left end
        {kSeconds, 1.7, 14400},     // past the right end
        {kSecondsLog, 1.0, 14400},  //
        {{0, 1, 0.25, false}, 0.5, 0.5},
        {{-10, 10, 4, false}, 0.125, -8},  // -7.5 rounds away from zero
        {{5, 5, 1, false}, 0.5, 5},
    };
    for (const ValueCase& c : cases) {
        EXPECT_DOUBLE_EQ(slider_value_at(c.range, c.fraction), c.expected)
            << c.range.minimum << ".." << c.range.maximum << " at " << c.fraction;
    }
}

TEST(SliderMath, FractionOfValue) {
    EXPECT_DOUBLE_EQ(slider_fraction(kSeconds, 7230), 0.5);
    EXPECT_NEAR(slider_fraction(kSecondsLog, 929.516), 0.5, 1e-5);
    EXPECT_DOUBLE_EQ(slider_fraction(kSeconds, 0), -60.0 / 14340);  // not clamped
    // A range of zero length would divide by zero, so its fraction is defined as 0.
    EXPECT_EQ(slider_fraction({5, 5, 1, false}, 5), 0);
    EXPECT_EQ(slider_fraction({5, 5, 1, true}, 5), 0);
    EXPECT_EQ(slider_fraction(kSecondsLog, 0), 0);  // no logarithm of 0
}

}  // namespace
}  // namespace kestrava
