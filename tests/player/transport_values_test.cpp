// The toolbar's texts and numbers: speed steps and captions, the time readout,
// the master volume under the pointer, the save progress and what counts as an
// edit worth saving.
#include "player/transport_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "player/player.h"

namespace kestrava {
namespace {

// Steps are indices from 0 to 6. A click wraps from 6 to 0, while faster and slower stop at the
// ends.
TEST(SpeedSteps, EachRequestMovesAsTheButtonAndKeysDo) {
    struct Case {
        std::size_t step;
        SpeedRequest request;
        std::size_t expected;
    };
    // The last two rows put two inputs in one request. From 6, click with faster gives 0, not the
    // 1 that a click followed by a step up would reach. From 4, slower with a right click gives 3,
    // so the right click's reset to 2 gives way.
    for (const Case c : {
             Case{6, {.click = true}, 0},        // clicks cycle
             Case{5, {.click = true}, 6},        //
             Case{6, {.faster = true}, 6},       // "]" stops at 8×
             Case{0, {.slower = true}, 0},       // "[" stops at 0,5×
             Case{3, {.slower = true}, 2},       //
             Case{5, {.right_click = true}, 2},  // back to 1×
             Case{2, {}, 2},                     // nothing asked
             Case{6, {.click = true, .faster = true}, 0},
             Case{4, {.slower = true, .right_click = true}, 3},
         }) {
        EXPECT_EQ(speed_step_after(c.step, c.request), c.expected) << c.step;
    }
    EXPECT_EQ(speed_step_of(8.0), 6u);
    EXPECT_EQ(speed_step_of(3.0), 2u) << "not a step: the normal speed";
    // NaN compares unequal to every step, so it takes the same fallback as 3.0.
    EXPECT_EQ(speed_step_of(std::numeric_limits<double>::quiet_NaN()), 2u);
}

TEST(SpeedSteps, CaptionsUseADecimalComma) {
    EXPECT_EQ(speed_caption(0.5), "0,5×");
    EXPECT_EQ(speed_caption(0.75), "0,75×");
    EXPECT_EQ(speed_caption(1.0), "1×");
    EXPECT_EQ(speed_caption(3.0), "3×");
    EXPECT_EQ(speed_caption(8.0), "8×");
}

TEST(TransportTimeText, RoundsToWholeSecondsAndSwitchesToHours) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding has to come before the split into units: 59.6 becomes 60 and then 1:00, where
    // splitting first could show 0:60. In the same way 3599.6 becomes 3600 and gains the hours
    // field. A half goes up, so 0.5 reads 0:01.
    for (const Case c :
         {Case{75.4, "1:15"}, Case{3725, "1:02:05"}, Case{59.6, "1:00"}, Case{3599.6, "1:00:00"},
          Case{-1, "0:00"}, Case{0.5, "0:01"}, Case{std::nan(""), "0:00"}}) {
        EXPECT_EQ(transport_time_text(c.seconds, 0), std::string(c.text) + " / 0:00") << c.seconds;
    }
}

TEST(MasterVolume, PointerWithinTheTrackClampedToZeroAndOne) {
    EXPECT_EQ(volume_at_pointer(106, 106, 78), 0.0f);
    // The track starts at 106 and is 78 wide, so 145 lies (145 - 106) / 78 = 0.5 along it.
    EXPECT_EQ(volume_at_pointer(145, 106, 78), 0.5f);
    EXPECT_EQ(volume_at_pointer(300, 106, 78), 1.0f);
    EXPECT_EQ(volume_at_pointer(10, 106, 78), 0.0f);
}

TEST(SaveRowTexts, WholePerCentWithHalvesToEven) {
    EXPECT_EQ(save_progress_text(0.0f), "Сохраняю… 0%");
    // 0.125 is exact in binary, so this is a true tie: 12.5 goes to the even 12, where rounding
    // halves up would give 13.
    EXPECT_EQ(save_progress_text(0.125f), "Сохраняю… 12%");
    EXPECT_EQ(save_progress_text(0.135f), "Сохраняю… 14%");
    EXPECT_EQ(save_progress_text(1.0f), "Сохраняю… 100%");
    EXPECT_EQ(track_volume_text(0.5), "50%");
    EXPECT_EQ(track_volume_text(2.0), "200%");
    EXPECT_EQ(track_volume_text(0.05), "5%");
}

TEST(SaveRowTexts, AnyCutMuteOrChangedGainIsAnEdit) {
    Player player("/bin/true", "/m/a.mp4", ProbeInfo{.duration = 20, .width = 64, .height = 36});
    EXPECT_FALSE(has_edits(player));
    player.volume_voice = 1.5f;
    EXPECT_TRUE(has_edits(player));
    player.volume_voice = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(has_edits(player)) << "a gain that is not a number differs from 1";
    // Back to the neutral gain, so that the next check rests on the range alone. The undo below
    // does the same for the second range.
    player.volume_voice = 1.0f;
    player.add_range(false, 1, 2);
    EXPECT_TRUE(has_edits(player));
    player.undo();
    player.add_range(true, 1, 2);
    EXPECT_TRUE(has_edits(player));
}

}  // namespace
}  // namespace kestrava
