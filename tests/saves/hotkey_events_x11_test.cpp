// The hotkey thread's event loop against a real X server: xdotool taps the default
// combinations on a private Xvfb without holding them, presses them while another
// client grabs the keyboard, and releases a key while the loop's connection is down.
// A server without XInput 2 events gets the poll instead. Each check waits for F8 to be seen down
// and up again first: events come in order, so everything sent before it has been handled by then.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/hotkeys.h"
#include "engine_saves_support.h"
#include "platform/key_events.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kVkF8 = 0x77, kVkF10 = 0x79, kVkMouse4 = 5;

// The event loop on its own thread with counting actions; stopped and joined when
// dropped.
class EventLoop {
   public:
    EventLoop(Engine& engine, std::chrono::milliseconds reconnect_pause) : engine_(engine) {
        HotkeyLoop loop;
        loop.reconnect_pause = reconnect_pause;
        loop.act = [this](HotkeyFires fires) {
            saves += fires.save;
            uploads += fires.save_upload;
            records += fires.record;
        };
        thread_ = std::thread([this, loop] { end = run_hotkey_events(engine_, events, loop); });
    }
    ~EventLoop() {
        engine_.hotkeys_stop = true;
        thread_.join();
    }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool held(std::uint32_t vk) const { return engine_.held_inputs.get().is_down(vk); }

    KeyEvents events;
    std::atomic<int> saves{0}, uploads{0}, records{0};
    std::atomic<HotkeyLoopEnd> end{HotkeyLoopEnd::Stopped};

   private:
    Engine& engine_;
    std::thread thread_;
};

int xdotool(const std::vector<std::string>& args) {
    return test::run_program("/usr/bin/xdotool", args);
}

// F8 down and up through the loop: everything sent before has been handled.
void barrier(EventLoop& loop) {
    ASSERT_EQ(xdotool({"keydown", "F8"}), 0);
    ASSERT_TRUE(test::wait_until([&] { return loop.held(kVkF8); }));
    ASSERT_EQ(xdotool({"keyup", "F8"}), 0);
    ASSERT_TRUE(test::wait_until([&] { return !loop.held(kVkF8); }));
}

class HotkeyEventsOnX : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.name().empty());
        display_.emplace(xvfb_.name());
        engine_ = test::make_save_engine(dir_ / "data", std::nullopt, dir_ / "media", 30);
    }
    void TearDown() override { display_.reset(); }

    test::PrivateDisplay xvfb_{"640x480x24"};
    std::optional<test::DisplayOverride> display_;
    test::ScratchDir dir_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(HotkeyEventsOnX, TapsWithoutAHoldFireOnce) {
    EventLoop loop(*engine_, 1s);
    ASSERT_TRUE(test::wait_until([&] { return loop.events.opens() == 1; }));
    struct Case {
        std::vector<std::string> xdotool;  // one process: no second start stretches it
        int saves, uploads, records;
    };
    const Case cases[] = {
        {{"key", "ctrl+shift+F10"}, 1, 0, 0},
        {{"key", "Control_R+Shift_R+F11"}, 0, 1, 0},
        {{"key", "ctrl+F10"}, 0, 0, 0},
        {{"key", "ctrl+shift+F10", "key", "ctrl+shift+F10"}, 2, 0, 0},
        // Recording started and stopped: two presses 3 s apart.
        {{"key", "ctrl+shift+F9", "sleep", "3", "key", "ctrl+shift+F9"}, 0, 0, 2},
    };
    for (const Case& c : cases) {
        const int saves = loop.saves, uploads = loop.uploads, records = loop.records;
        ASSERT_EQ(xdotool(c.xdotool), 0);
        ASSERT_NO_FATAL_FAILURE(barrier(loop));
        EXPECT_EQ(loop.saves - saves, c.saves) << c.xdotool[1];
        EXPECT_EQ(loop.uploads - uploads, c.uploads) << c.xdotool[1];
        EXPECT_EQ(loop.records - records, c.records) << c.xdotool[1];
    }
    EXPECT_EQ(loop.end.load(), HotkeyLoopEnd::Stopped);
}

// Push-to-talk follows the same held set, a mouse button or a key.
TEST_F(HotkeyEventsOnX, PushToTalkFollowsTheHeldSet) {
    EventLoop loop(*engine_, 1s);
    struct Case {
        std::uint32_t vk;
        const char *press, *release, *name;
    };
    for (const Case& c :
         {Case{kVkMouse4, "mousedown", "mouseup", "8"}, Case{kVkF10, "keydown", "keyup", "F10"}}) {
        engine_->settings.lock()->ptt_key = c.vk;
        wake_hotkeys(*engine_);
        ASSERT_EQ(xdotool({c.press, c.name}), 0);
        EXPECT_TRUE(test::wait_until([&] { return engine_->ptt_down->load(); })) << c.name;
        ASSERT_EQ(xdotool({c.release, c.name}), 0);
        EXPECT_TRUE(test::wait_until([&] { return !engine_->ptt_down->load(); })) << c.name;
    }
}

TEST_F(HotkeyEventsOnX, PressDuringAnotherClientsKeyboardGrabFires) {
    EventLoop loop(*engine_, 1s);
    ASSERT_TRUE(test::wait_until([&] { return loop.events.opens() == 1; }));
    const test::TestConnection grabber;
    xcb_connection_t* c = grabber.get();
    xcb_generic_error_t* error = nullptr;
    auto* grab =
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, grabber.root(), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                &error);
    ASSERT_TRUE(grab && !error && grab->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+F10"}), 0);
    ASSERT_NO_FATAL_FAILURE(barrier(loop));
    EXPECT_EQ(loop.saves.load(), 1);
}

// The loop's connection is cut while the combination is held and the keys are let go
// before it reconnects: the reading of the new connection lets them go too, so the
// next press fires.
TEST_F(HotkeyEventsOnX, KeyReleasedWhileDisconnectedIsNotHeldAfter) {
    // Long enough that the release surely falls into the gap, even on a busy machine.
    EventLoop loop(*engine_, 3s);
    ASSERT_TRUE(test::wait_until([&] { return loop.events.opens() == 1; }));
    ASSERT_EQ(xdotool({"keydown", "ctrl+shift+F10"}), 0);
    ASSERT_TRUE(test::wait_until([&] { return loop.saves == 1 && loop.held(kVkF10); }));
    ASSERT_EQ(shutdown(loop.events.fd(), SHUT_RDWR), 0);
    ASSERT_EQ(xdotool({"keyup", "ctrl+shift+F10"}), 0);
    ASSERT_EQ(loop.events.opens(), 1u) << "reconnected before the release";
    ASSERT_TRUE(test::wait_until([&] { return loop.events.opens() == 2; }));
    EXPECT_TRUE(test::wait_until(
        [&] { return !loop.held(kVkF10) && !loop.held(kVkControl) && !loop.held(kVkShift); }));
    ASSERT_EQ(xdotool({"key", "ctrl+shift+F10"}), 0);
    ASSERT_NO_FATAL_FAILURE(barrier(loop));
    EXPECT_EQ(loop.saves.load(), 2);
}

// Without the generic events XInput 2 needs, the event loop gives way at once and the
// poll that takes its place still sees a held combination.
TEST(HotkeysWithoutRawEvents, ThePollTakesOver) {
    const test::PrivateDisplay xvfb("640x480x24", {"-extension", "Generic Event Extension"});
    ASSERT_FALSE(xvfb.name().empty());
    const test::DisplayOverride display(xvfb.name());
    test::ScratchDir dir;
    auto engine = test::make_save_engine(dir / "data", std::nullopt, dir / "media", 30);
    std::atomic<int> saves{0};
    HotkeyLoop loop;
    loop.act = [&saves](HotkeyFires fires) { saves += fires.save; };
    KeyEvents events;
    std::atomic<bool> returned{false};
    HotkeyLoopEnd end = HotkeyLoopEnd::Stopped;
    std::thread events_loop([&] {
        end = run_hotkey_events(*engine, events, loop);
        returned = true;
    });
    const bool gave_way = test::wait_until([&] { return returned.load(); });
    if (!gave_way) engine->hotkeys_stop = true;  // a loop waiting for events that never come
    events_loop.join();
    ASSERT_TRUE(gave_way);
    ASSERT_EQ(end, HotkeyLoopEnd::NoRawEvents);
    std::thread poll([&] { run_hotkey_poll(*engine, loop); });
    EXPECT_EQ(xdotool({"keydown", "ctrl+shift+F10", "sleep", "0.3", "keyup", "ctrl+shift+F10"}), 0);
    EXPECT_TRUE(test::wait_until([&] { return saves == 1; }));
    engine->hotkeys_stop = true;
    poll.join();
}

}  // namespace
}  // namespace kestrava
