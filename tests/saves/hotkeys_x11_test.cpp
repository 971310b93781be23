// The hotkey poll against a real X server: xdotool holds the default combinations on a
// private Xvfb (so no other test's keys reach it) and the poll reads them through
// KeyState every 15 ms, as the hotkey thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/hotkeys.h"
#include "engine_saves_support.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// The hotkey thread's loop without its actions: polls every 15 ms with the real key
// state and counts the polls and each combination's fires.
class Poller {
   public:
    explicit Poller(Engine& engine)
        : thread_([this, &engine] {
              try {
                  KeyState keys;
                  const KeyQuery is_down = [&keys](std::uint32_t vk) { return keys.is_down(vk); };
                  HotkeyPollState state;
                  while (!stop_) {
                      std::this_thread::sleep_for(15ms);
                      keys.begin_poll();
                      const HotkeyFires fires = poll_hotkeys_once(engine, is_down, state);
                      keys.end_poll();
                      saves += fires.save;
                      uploads += fires.save_upload;
                      records += fires.record;
                      ++polls;
                  }
              } catch (const std::exception& e) {
                  failure = e.what();
                  failed = true;
              }
          }) {}
    ~Poller() {
        stop_ = true;
        thread_.join();
    }
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    std::atomic<int> polls{0}, saves{0}, uploads{0}, records{0};
    std::atomic<bool> failed{false};
    std::string failure;  // read only once `failed` is set

   private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int xdotool(const std::string& display, const std::vector<std::string>& args) {
    Command command;
    command.program = "/usr/bin/xdotool";
    command.args = args;
    command.env = {"DISPLAY=" + display};
    auto child = spawn(command);
    if (!child) return -1;
    auto status = child->wait();
    return status && status->exited ? status->code : -1;
}

// Waits (up to 10 s, a generous limit for a loaded machine) until `done` holds.
template <typename Done>
bool wait_for(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A quick press as a user makes it: keys down about 0.2 s, then up. The hold lasts at
// least five polls, and the release is waited for by five more, so a slow machine
// stretches the press instead of missing it.
void press(const std::string& display, Poller& poller, const std::string& keys) {
    ASSERT_EQ(xdotool(display, {"keydown", keys}), 0) << keys;
    const auto down_at = std::chrono::steady_clock::now();
    const int polls_down = poller.polls;
    ASSERT_TRUE(wait_for([&] {
        return poller.polls >= polls_down + 5 &&
               std::chrono::steady_clock::now() - down_at >= 200ms;
    }));
    ASSERT_EQ(xdotool(display, {"keyup", keys}), 0) << keys;
    const int polls_up = poller.polls;
    ASSERT_TRUE(wait_for([&] { return poller.polls >= polls_up + 5; }));
}

TEST(HotkeysOnX, EachPressFiresOnceWithEitherSideModifiers) {
    const test::PrivateDisplay xvfb("640x480x24");
    ASSERT_FALSE(xvfb.name().empty());
    test::ScratchDir dir;
    auto engine = test::make_save_engine(dir / "data", std::nullopt, dir / "media", 30);
    const test::DisplayOverride display(xvfb.name());

    struct Case {
        const char* keys;  // xdotool's names, held together
        int saves, uploads, records;
    };
    const Case cases[] = {
        {"ctrl+shift+F10", 1, 0, 0},        {"Control_R+Shift_R+F10", 1, 0, 0},
        {"Control_L+Shift_R+F10", 1, 0, 0}, {"ctrl+F10", 0, 0, 0},
        {"Control_R+F10", 0, 0, 0},         {"shift+F10", 0, 0, 0},
        {"Control_R+Shift_R+F11", 0, 1, 0}, {"ctrl+shift+F9", 0, 0, 1},
    };
    constexpr int kPresses = 2;
    Poller poller(*engine);
    for (const Case& c : cases) {
        const int saves = poller.saves, uploads = poller.uploads, records = poller.records;
        for (int i = 0; i < kPresses; ++i) {
            ASSERT_NO_FATAL_FAILURE(press(xvfb.name(), poller, c.keys));
        }
        EXPECT_EQ(poller.saves - saves, kPresses * c.saves) << c.keys;
        EXPECT_EQ(poller.uploads - uploads, kPresses * c.uploads) << c.keys;
        EXPECT_EQ(poller.records - records, kPresses * c.records) << c.keys;
    }
    ASSERT_FALSE(poller.failed) << poller.failure;
}

}  // namespace
}  // namespace kestrava
