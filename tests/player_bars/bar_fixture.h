// A player page in the frame driver for the toolbar's tests: a real Player on a
// 20 s file without sound whose decoders are /bin/true, a run fed by hand so a
// restart shows as the old run's channel closing, and the toolbar drawn the way
// the page draws it (the selection counts from 0.1 s, keys for one pass).
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "player/export_state.h"
#include "player/master_volume.h"
#include "player/player_page.h"
#include "player/transport_bar.h"
#include "ui/frame_driver.h"

namespace kestrava::test {

class PlayerBarTest : public testing::Test {
   protected:
    PlayerBarTest() { reset_process_values(); }
    ~PlayerBarTest() override { reset_process_values(); }

    static void reset_process_values() {
        master_volume = 1.0f;
        master_muted = false;
        running_exports = 0;
    }

    static Player make_player(double duration) {
        return Player("/bin/true", "/m/a b.mp4",
                      ProbeInfo{.duration = duration, .width = 64, .height = 36},
                      [] { return PageClock::time_point{} + std::chrono::hours(1000); });
    }

    // Gives the player a paused run fed by hand; the returned sender's send
    // fails once the player discarded that run.
    FrameSender watch_restarts() {
        auto [sender, receiver] = make_frame_channel();
        page.player.adopt_run(Playback::from_channel(std::move(receiver)), false);
        return std::move(sender);
    }
    static bool restarted(FrameSender& sender) {
        constexpr std::size_t size = 64 * 36 * 4;
        return !sender.send(
            VideoFrame{.pts = 0, .rgba = std::make_unique<std::uint8_t[]>(size), .size = size});
    }

    // The toolbar row as the page draws it, with these keys.
    void draw_bar(const PlayerKeys& pass_keys) {
        std::optional<EditRange> selection;
        if (page.selection && page.selection->end - page.selection->start > 0.1) {
            selection = page.selection;
        }
        save_request = false;
        NextPass next;
        transport_bar(page, pass_keys, selection, save_request, now, next);
    }
    // One pass with this pass's keys.
    void bar(const PlayerKeys& pass_keys = {}) {
        driver.frame([&] { draw_bar(pass_keys); });
    }
    // Passes with `keys`, for the driver's clicks.
    std::function<void()> drawer() {
        return [this] { draw_bar(keys); };
    }

    // Rests the pointer on the item; its hover text shows from the second pass.
    void hover(std::string_view label) {
        bar();
        driver.move_mouse(driver.item(label).centre());
        bar();
        bar();
    }

    FrameDriver driver;
    PlayerPage page{make_player(20.0)};
    PlayerKeys keys;  // the keys of every pass drawn through drawer()
    bool save_request = false;
    PageClock::time_point now = PageClock::time_point{} + std::chrono::hours(1000);
};

}  // namespace kestrava::test
