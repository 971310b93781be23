/*
 * Checks the angles of a spinner's arc, in radians, against the time in seconds.
 */
#include "theme/spinner.h"

#include <gtest/gtest.h>

#include <numbers>

namespace kestrava {
namespace {

constexpr float kTurn = 2 * std::numbers::pi_v<float>;

TEST(Spinner, MakesOneTurnPerSecondWithA270DegreeArc) {
    struct Case {
        double seconds;
        float start_turns;
    };
    // Only the fraction of the second counts: 3.75 starts at 0.75 of a turn. The end is not
    // wrapped, so a start at 0.5 ends at 1.25 turns.
    const Case cases[] = {
        {0.0, 0.0f},   {0.25, 0.25f}, {0.5, 0.5f},    {0.999, 0.999f}, {1.0, 0.0f},
        {3.75, 0.75f}, {100.5, 0.5f}, {-0.25, 0.75f},  // a clock before its start still turns the
                                                       // same way
    };
    for (const Case& c : cases) {
        const SpinnerArc arc = spinner_arc(c.seconds);
        EXPECT_NEAR(arc.start, c.start_turns * kTurn, 1e-4f) << c.seconds;
        EXPECT_NEAR(arc.end - arc.start, 0.75f * kTurn, 1e-4f) << c.seconds;
    }
}

}  // namespace
}  // namespace kestrava
