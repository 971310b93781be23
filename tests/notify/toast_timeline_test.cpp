/*
 * Checks a toast's fade in, hold and fade out by feeding chosen instants to a state, with no real
 * waiting. toast_tick turns an instant into an alpha byte to apply or the order to destroy, and
 * begin_toast_fade_out is the click that ends a toast early. The state carries the last applied
 * alpha and the start of the fade out from call to call, so the order of calls matters.
 * NewestToastRecord is separate and decides by number which toast may have a window.
 */
#include "notify/toast_timeline.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

using std::chrono::milliseconds;

const ToastClock::time_point t0 = ToastClock::time_point{} + std::chrono::hours(1);

// Instants in whole milliseconds after t0.
ToastClock::time_point at(int ms) { return t0 + milliseconds(ms); }

// Runs 15 ms ticks from the start until `until`, returning the last result.
ToastTick tick_until(ToastWindowState& state, int until, int* when = nullptr) {
    ToastTick last;
    // The first tick is at 15 ms, not 0, and the last is the largest multiple of 15 not above
    // `until`, so 5000 stops at 4995.
    for (int i = 1;; ++i) {
        int t = 15 * i;
        if (t > until) break;
        last = toast_tick(state, at(t));
        if (when) *when = t;
        if (last.destroy) break;
    }
    return last;
}

TEST(ToastTimelineTest, FadeInBytesAreTruncated) {
    struct Case {
        int t;
        int byte;
    };
    // The fade in takes 150 ms: 75 / 150 * 255 = 127.5, cut to 127.
    const Case cases[] = {{0, 0}, {75, 127}, {150, 255}, {1000, 255}};
    for (const Case& c : cases) {
        ToastWindowState state = new_toast_state(ToastKind::Info, t0, true);
        state.last_alpha = 99;  // force an apply
        ToastTick tick = toast_tick(state, at(c.t));
        ASSERT_TRUE(tick.apply.has_value()) << c.t;
        EXPECT_EQ(*tick.apply, c.byte) << c.t;
        EXPECT_FALSE(tick.destroy);
    }
}

TEST(ToastTimelineTest, FirstTickAppliesZeroAndRepeatsApplyNothing) {
    ToastWindowState state = new_toast_state(ToastKind::Success, t0, true);
    ToastTick first = toast_tick(state, t0);
    ASSERT_TRUE(first.apply.has_value());
    EXPECT_EQ(*first.apply, 0);
    // A tick reports alpha only when the byte differs from the last one applied; the zero of the
    // first tick counts as a change.
    EXPECT_FALSE(toast_tick(state, t0).apply.has_value());
    toast_tick(state, at(500));
    EXPECT_FALSE(toast_tick(state, at(600)).apply.has_value());  // still 255
}

TEST(ToastTimelineTest, HoldEndsAtTheFirstTickAfterItAndFadesOut) {
    struct Case {
        ToastKind kind;
        int hold;
    };
    for (Case c : {Case{ToastKind::Info, 3000}, Case{ToastKind::Success, 3000},
                   Case{ToastKind::Error, 5000}, Case{ToastKind::Warning, 5000}}) {
        SCOPED_TRACE(toast_kind_name(c.kind));
        ToastWindowState state = new_toast_state(c.kind, t0, true);
        tick_until(state, c.hold);
        EXPECT_FALSE(state.fade_out_start.has_value());
        ToastTick after = toast_tick(state, at(c.hold + 15));
        ASSERT_TRUE(state.fade_out_start.has_value());
        // The fade out starts at the tick that finds the hold over, not at the hold's end: 3015
        // for a hold of 3000, which is counted from creation. From there it takes 220 ms.
        EXPECT_EQ(*state.fade_out_start, at(c.hold + 15));
        EXPECT_FALSE(after.destroy);
        EXPECT_EQ(*toast_tick(state, at(c.hold + 15 + 110)).apply, 127);
        EXPECT_FALSE(toast_tick(state, at(c.hold + 15 + 219)).destroy);
        EXPECT_TRUE(toast_tick(state, at(c.hold + 15 + 220)).destroy);
    }
}

TEST(ToastTimelineTest, ClickDuringFadeInFadesOutFromThere) {
    ToastWindowState state = new_toast_state(ToastKind::Info, t0, true);
    EXPECT_EQ(*toast_tick(state, at(75)).apply, 127);
    begin_toast_fade_out(state, at(75));
    ASSERT_TRUE(state.fade_out_start.has_value());
    // Half faded in counts as half faded out, so the start is set back by 110 of the 220 ms. Alpha
    // goes on from 127 without a jump and the toast is gone at 185.
    EXPECT_EQ(*state.fade_out_start, at(75) - milliseconds(110));
    EXPECT_FALSE(toast_tick(state, at(75)).apply.has_value());  // still 127
    EXPECT_FALSE(toast_tick(state, at(75 + 109)).destroy);
    // A second click changes nothing.
    begin_toast_fade_out(state, at(100));
    EXPECT_EQ(*state.fade_out_start, at(75) - milliseconds(110));
    EXPECT_TRUE(toast_tick(state, at(75 + 110)).destroy);
}

TEST(ToastTimelineTest, ClickWhenShownFadesOverTheWholeFadeOut) {
    ToastWindowState state = new_toast_state(ToastKind::Error, t0, true);
    tick_until(state, 1000);
    begin_toast_fade_out(state, at(1000));
    EXPECT_EQ(*state.fade_out_start, at(1000));
    EXPECT_TRUE(toast_tick(state, at(1220)).destroy);
}

TEST(ToastTimelineTest, OpaqueToastGoesWhenItsFadeOutWouldBegin) {
    ToastWindowState state = new_toast_state(ToastKind::Success, t0, false);
    int end = 0;
    ToastTick last = tick_until(state, 10000, &end);
    EXPECT_TRUE(last.destroy);
    // Without fading, the toast goes at the first tick after 3000.
    EXPECT_EQ(end, 3015);
    ToastWindowState clicked = new_toast_state(ToastKind::Success, t0, false);
    EXPECT_FALSE(toast_tick(clicked, at(500)).apply.has_value());  // nothing to fade
    begin_toast_fade_out(clicked, at(500));
    EXPECT_TRUE(toast_tick(clicked, at(500)).destroy);
}

TEST(ToastTimelineTest, InstantsBeforeCreationCountAsZero) {
    ToastWindowState state = new_toast_state(ToastKind::Info, t0, true);
    ToastTick tick = toast_tick(state, t0 - std::chrono::seconds(5));
    EXPECT_EQ(*tick.apply, 0);
    begin_toast_fade_out(state, t0 - std::chrono::seconds(5));
    // At alpha 0 the whole 220 ms are set back, so nothing is left to fade.
    EXPECT_EQ(*state.fade_out_start, t0 - std::chrono::seconds(5) - milliseconds(220));
}

TEST(NewestToastRecordTest, OlderNumbersGetNoWindowAndTheNumberStays) {
    NewestToastRecord record;
    EXPECT_TRUE(record.admit(6));
    EXPECT_FALSE(record.admit(5));
    EXPECT_EQ(record.number(), 6u);
    EXPECT_TRUE(record.live());
    // Only the end of the newest toast clears live(). Its number stays as the limit, so 4 is still
    // refused with no toast shown.
    record.ended(5);
    EXPECT_TRUE(record.live());
    record.ended(6);
    EXPECT_FALSE(record.live());
    EXPECT_EQ(record.number(), 6u);
    EXPECT_FALSE(record.admit(4));
    EXPECT_TRUE(record.admit(7));
}

}  // namespace
}  // namespace kestrava
