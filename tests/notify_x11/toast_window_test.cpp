/*
 * Checks a toast's geometry, lifetime, click handling and pixels at 96 and 144 dpi, with and
 * without xcompmgr. Each case gets its own Xvfb, and the fixture publishes the desktop properties
 * before any toast is shown. The tests then call show_toast in this process and read the outcome
 * back from the server through the probe's separate connection, polling because the window appears
 * some time after the call returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <thread>

#include "notify/notify.h"
#include "notify/toast_card.h"
#include "x_server.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// One desktop to test on: dpi sets the expected scale, and compositor decides whether the card's
// alpha is blended on screen or flattened beforehand.
struct Mode {
    int dpi;
    bool compositor;
};

void PrintTo(const Mode& mode, std::ostream* out) {
    *out << "dpi " << mode.dpi << (mode.compositor ? ", xcompmgr" : ", no compositor");
}

// Test names may hold letters, digits and underscores and must differ between cases: {144, true}
// gives dpi144_composited.
std::string mode_name(const testing::TestParamInfo<Mode>& info) {
    return "dpi" + std::to_string(info.param.dpi) +
           (info.param.compositor ? "_composited" : "_opaque");
}

class ToastWindowTest : public testing::TestWithParam<Mode> {
   protected:
    // The order is fixed: the probe connects to the display the server has put in DISPLAY, and
    // starting the compositor needs the probe to see when it is up.
    void SetUp() override {
        server_ = std::make_unique<XServer>();
        probe_ = std::make_unique<Probe>();
        probe_->set_desktop(GetParam().dpi);
        if (GetParam().compositor) compositor_ = start_compositor(*probe_);
    }
    // Goes in reverse, so the clients leave before their server does. stop() returns at once for a
    // Child that holds no process.
    void TearDown() override {
        compositor_.stop();
        probe_.reset();
        server_.reset();
    }

    // The one viewable toast, once there is exactly one.
    std::optional<ToastInfo> wait_for_toast(std::chrono::milliseconds limit = 5s) {
        // Stays empty if the limit passes, so callers assert has_value() before they use it.
        std::optional<ToastInfo> found;
        wait_until(
            [&] {
                auto toasts = probe_->toasts();
                if (toasts.size() != 1 || !toasts[0].viewable) return false;
                found = toasts[0];
                return true;
            },
            limit);
        return found;
    }
    // Counts unmapped toast windows as still present. It is true at once when there are none, so
    // it proves something only after a toast has been seen.
    bool gone_within(std::chrono::milliseconds limit) {
        return wait_until([&] { return probe_->toasts().empty(); }, limit);
    }
    float scale() const { return static_cast<float>(GetParam().dpi) / 96.0f; }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<Probe> probe_;
    Child compositor_;
};

TEST_P(ToastWindowTest, WindowSizePositionAndKind) {
    show_toast(ToastKind::Success, "Готово");
    auto toast = wait_for_toast();
    ASSERT_TRUE(toast.has_value());
    // At 144 dpi the scale is 1.5: 360 × 144 becomes 540 × 216 and the 4 px gap becomes 6, so x =
    // 1920 - 540 - 6 = 1374 and y = 32 + 6 = 38, where 32 is the top of the work area.
    const bool s1 = GetParam().dpi == 96;
    EXPECT_EQ(toast->width, s1 ? 360 : 540);
    EXPECT_EQ(toast->height, s1 ? 144 : 216);
    EXPECT_EQ(toast->x, s1 ? 1556 : 1374);
    EXPECT_EQ(toast->y, s1 ? 36 : 38);
    EXPECT_EQ(toast->depth, 32);
    EXPECT_TRUE(toast->override_redirect);
    EXPECT_EQ(toast->window_type, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    EXPECT_EQ(toast->input_rects, 1);  // no active window: it can be clicked
}

TEST_P(ToastWindowTest, LifetimeOfASuccessToast) {
    show_toast(ToastKind::Success, "Повтор сохранён");
    auto toast = wait_for_toast();
    ASSERT_TRUE(toast.has_value());
    // Time runs from the first poll that saw the toast viewable, slightly after it was really
    // mapped.
    auto appeared = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(appeared + 2900ms);
    EXPECT_EQ(probe_->toasts().size(), 1u) << "gone before 2.9 s";
    // A composited toast gets 220 ms more to disappear.
    auto end = appeared + (GetParam().compositor ? 3320ms : 3100ms);
    // Passes on just the time left until end, so a late wake-up does not stretch the limit. If end
    // is already past, wait_until still checks once.
    EXPECT_TRUE(gone_within(std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now())));
}

TEST_P(ToastWindowTest, FullScreenWindowGetsTheClick) {
    xcb_window_t game = probe_->make_window(0, 0, 1920, 1080, 0x204060);
    // No window manager runs here, so the probe names the active window itself.
    probe_->set_active(game);
    probe_->take_presses();
    show_toast(ToastKind::Info, "Игра");
    auto toast = wait_for_toast();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->input_rects, 0);
    int cx = toast->x + toast->width / 2;
    // Half the card's height: 72 at scale 1, 108 at 1.5.
    int cy = toast->y + static_cast<int>(72 * scale());
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}),
              0);
    EXPECT_TRUE(wait_until(
        [&] {
            auto presses = probe_->take_presses();
            return std::find(presses.begin(), presses.end(), game) != presses.end();
        },
        2s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe_->toasts().size(), 1u);
}

TEST_P(ToastWindowTest, SmallerWindowLetsTheClickDismiss) {
    xcb_window_t window = probe_->make_window(100, 100, 800, 600, 0x204060);
    probe_->set_active(window);
    show_toast(ToastKind::Info, "Окно");
    auto toast = wait_for_toast();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->input_rects, 1);
    std::this_thread::sleep_for(200ms);  // fully shown
    int cx = toast->x + toast->width / 2;
    int cy = toast->y + static_cast<int>(72 * scale());
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}),
              0);
    EXPECT_TRUE(gone_within(300ms));
}

TEST_P(ToastWindowTest, MarginShowsTheWindowBelowAndTheCardItsColour) {
    constexpr std::uint32_t kBelow = 0x336699;
    probe_->make_window(0, 0, 1920, 1080, kBelow);
    const std::string text = "Пиксели";
    show_toast(ToastKind::Success, text);
    auto toast = wait_for_toast();
    ASSERT_TRUE(toast.has_value());
    std::this_thread::sleep_for(400ms);  // past the fade-in, and composited

    EXPECT_EQ(probe_->root_pixel(toast->x + 2, toast->y + 2), kBelow);
    // width - 3 leaves two columns to its right, mirroring the + 2 on the left.
    EXPECT_EQ(probe_->root_pixel(toast->x + toast->width - 3, toast->y + 2), kBelow);

    float s = scale();
    // Paints a reference card from the same kind, text and scale, to be compared with the screen.
    ToastLayout layout = layout_toast_text(text, s);
    auto card = paint_toast_card(ToastKind::Success, text, s, layout);
    ASSERT_TRUE(card.has_value());
    // Without a compositor nothing blends alpha on screen, so the reference must be made opaque as
    // well.
    if (!GetParam().compositor) flatten_toast_card(*card);
    int px = static_cast<int>(30 * s);
    int py = static_cast<int>(110 * s);
    // Rows are packed at four bytes a pixel. On a card 360 wide at scale 1, the point (30, 110)
    // starts at byte (110 * 360 + 30) * 4 = 158520.
    const std::uint8_t* p = &card->pixels[(static_cast<std::size_t>(py) * card->width + px) * 4];
    std::uint32_t seen = probe_->root_pixel(toast->x + px, toast->y + py);
    const int below[3] = {0x99, 0x66, 0x33};  // blue, green, red
    for (int c = 0; c < 3; ++c) {
        // The card's colours are already multiplied by alpha, so only the colour below is
        // weighted. With alpha 204, blue 0x99 (153) adds 153 * 51 / 255 = 30.6, rounded to 31;
        // with alpha 255 it adds nothing.
        int expect = p[c] + static_cast<int>(std::lround(below[c] * (255 - p[3]) / 255.0));
        int got = static_cast<int>((seen >> (8 * c)) & 0xff);
        // Allows for small rounding differences between this sum and the blending on screen.
        EXPECT_NEAR(got, expect, 3) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, ToastWindowTest,
                         testing::Values(Mode{96, false}, Mode{96, true}, Mode{144, false},
                                         Mode{144, true}),
                         mode_name);

}  // namespace
}  // namespace kestrava::test
