// The picker window through the frame driver: which tab opens, the selected card,
// clicks on cards, tabs, the quality button and the sound selector, closing by
// Escape and the backdrop, the empty hint, and the previews turned into textures
// (with a monitor that goes away while the picker is open).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "sources/preview_pixels.h"
#include "sources/source_picker.h"
#include "sources/source_picker_window.h"
#include "theme/texture.h"
#include "ui/frame_driver.h"

namespace kestrava {
namespace {

using test::FrameDriver;

// Hands out ids from 1 upwards and keeps live as creations minus destructions, so a test can tell
// a released texture from one that was only forgotten.
class CountingBackend final : public TextureBackend {
   public:
    std::uintptr_t create(int, int, std::span<const std::uint8_t>) override {
        ++live;
        return ++next;
    }
    void update(std::uintptr_t, int, int, std::span<const std::uint8_t>) override {}
    void destroy(std::uintptr_t) override { --live; }
    std::uintptr_t next = 0;
    int live = 0;
};

class PickerWindow : public ::testing::Test {
   protected:
    PickerWindow() { set_texture_backend(&backend); }
    // The order matters: clearing the map releases its textures through the backend, which must
    // still be set. The picker member itself is destroyed only after this body, when the backend
    // is already unset.
    ~PickerWindow() override {
        picker.textures.clear();
        set_texture_backend(nullptr);
    }

    // A picker with the given windows and no thread (nothing comes by itself).
    void open(std::vector<WindowInfo> windows, const std::string& window_exe) {
        picker.windows = std::move(windows);
        // Tab 0 holds the applications and tab 1 the whole screen, so an empty program name opens
        // the monitors.
        picker.tab = window_exe.empty() ? 1 : 0;
        // Both counts start equal to the monitor list, so a pass sees a change only when a test
        // alters monitors afterwards.
        picker.monitors_previewed = monitors.size();
        picker.monitors_seen = monitors.size();
        working.window_exe = window_exe;
    }

    // The card sizes itself to its content: the first pass only measures.
    std::function<void()> pass() {
        // The closure reads the fixture's fields when the frame runs, so a test can change escape
        // or monitors between two frames and reuse pass().
        return [this] {
            const PickerOutcome got = source_picker_window(picker, working, monitors, escape);
            // The results stick across frames: choice keeps the last one made and close stays true
            // until the test resets it.
            if (got.choice) choice = got.choice;
            close = close || got.close;
        };
    }

    void push(SourcePreview preview) {
        // The results sit in the shared part of the picker, so even these single-threaded tests
        // take its lock. The next pass collects them.
        const std::lock_guard lock(picker.shared->lock);
        picker.shared->results.push_back(std::move(preview));
    }

    CountingBackend backend;
    SourcePicker picker;
    Settings working;
    // B starts at x = 2560, where A ends. Indexes count from 0 but the cards from 1, so index 1 is
    // labelled "Экран 2".
    std::vector<Monitor> monitors = {{"A", 0, 0, 2560, 1440}, {"B", 2560, 0, 1920, 1080}};
    bool escape = false;
    std::optional<SourceChoice> choice;
    bool close = false;
};

// The fourth field is the window id, 11 or 12, that PreviewKey::window uses. The third is the path
// that PreviewKey::exe uses for the icon.
std::vector<WindowInfo> two_games() {
    return {{"Игра номер один", "game.exe", "/opt/game.exe", 11, 1},
            {"Редактор", "edit", "/usr/bin/edit", 12, 2}};
}

// The values fit the screen width less 80, held between 420 and 980: 1600 gives 1520 and is cut to
// 980, 800 gives 720, 500 gives exactly 420, and 300 gives 220 and is raised to 420.
TEST(PickerCardWidth, FollowsTheScreen) {
    EXPECT_EQ(picker_card_width(1600), 980);
    EXPECT_EQ(picker_card_width(800), 720);
    EXPECT_EQ(picker_card_width(500), 420);
    EXPECT_EQ(picker_card_width(300), 420);
}

TEST_F(PickerWindow, OpensOnTheWindowsWithTheStoredProgramSelected) {
    // The stored name is in capitals while the window reports "game.exe", so the selected card
    // below also proves that the match ignores case.
    open(two_games(), "GAME.EXE");
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    EXPECT_TRUE(ui.item("Приложения").state & item_state::kOn);
    EXPECT_TRUE(ui.item("Игра номер один").state & item_state::kOn);
    EXPECT_FALSE(ui.item("Редактор").state & item_state::kOn);
    EXPECT_NE(ui.find_item("Звук приложения"), nullptr);

    ui.click("Редактор", pass());
    // The choice carries the program name of the window and not the title that was clicked.
    EXPECT_EQ(choice, SourceChoice(ChooseWindow{"edit"}));
    EXPECT_TRUE(close);
}

TEST_F(PickerWindow, MonitorTabHasNoSoundSelector) {
    open(two_games(), "");
    working.monitor = 1;
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    EXPECT_TRUE(ui.item("Весь экран").state & item_state::kOn);
    EXPECT_TRUE(ui.item("Экран 2 (1920 × 1080)").state & item_state::kOn);
    EXPECT_EQ(ui.find_item("Звук приложения"), nullptr);
    ui.click("Приложения", pass());
    // The click changes the tab; one more frame is drawn before the cards of the new tab are
    // looked up.
    ui.frame_raw(pass());
    EXPECT_EQ(picker.tab, 0u);
    EXPECT_NE(ui.find_item("Игра номер один"), nullptr);
    EXPECT_FALSE(close);
}

TEST_F(PickerWindow, SoundSelectorKeepsThePickerOpen) {
    open(two_games(), "game.exe");
    // With this off, "Весь звук" is the selected half, so only the click on the other half may
    // give a choice.
    working.audio_follows_video = false;
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    ui.click("Весь звук", pass());  // already selected: nothing
    EXPECT_FALSE(choice.has_value());
    ui.click("Звук приложения", pass());
    EXPECT_EQ(choice, SourceChoice(ChooseAudioFollowsVideo{true}));
    EXPECT_FALSE(close);
}

TEST_F(PickerWindow, QualityButtonOpensTheSettings) {
    open(two_games(), "game.exe");
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    ui.click("GearSix", pass());
    EXPECT_EQ(choice, SourceChoice(OpenRecordingSettings{}));
    EXPECT_TRUE(close);
}

TEST_F(PickerWindow, EscapeAndTheBackdropClose) {
    open(two_games(), "game.exe");
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    EXPECT_FALSE(close);
    escape = true;
    ui.frame_raw(pass());
    EXPECT_TRUE(close);
    EXPECT_FALSE(choice.has_value());

    // Both must be reset: pass() only ever adds to close, and a held Escape would close the picker
    // again, so the backdrop click would prove nothing.
    escape = false;
    close = false;
    // The point (5, 5) is in the corner of the screen, outside the card.
    ui.click(ImVec2(5, 5), pass());
    EXPECT_TRUE(close);
}

TEST_F(PickerWindow, NoWindowsShowsTheHint) {
    open({}, "game.exe");
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    EXPECT_TRUE(ui.items(WidgetKind::SourceCard).empty());
    EXPECT_TRUE(ui.drawn().has_text("Нет открытых окон. Запустите игру, и она появится здесь."));
}

// Only a buffer of exactly the expected size becomes a texture. The 100-byte and the empty one are
// recorded in no_preview instead. The monitor image is taken although the applications tab is
// open.
TEST_F(PickerWindow, ResultsBecomeTexturesOrBlackCards) {
    open(two_games(), "game.exe");
    push({PreviewKey::monitor(0), kPreviewWidth, std::vector<std::uint8_t>(kPreviewBytes, 9)});
    push({PreviewKey::exe("/opt/game.exe"), kIconSide, std::vector<std::uint8_t>(kIconBytes, 9)});
    push({PreviewKey::window(11), kPreviewWidth, std::vector<std::uint8_t>(100, 9)});  // wrong size
    push({PreviewKey::window(12), kPreviewWidth, {}});
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    EXPECT_EQ(picker.textures.size(), 2u);
    EXPECT_TRUE(picker.no_preview.contains(PreviewKey::window(11)));
    EXPECT_TRUE(picker.no_preview.contains(PreviewKey::window(12)));
    // The backend agrees with the map: one live texture for each of the two entries, and none made
    // for the rejected results.
    EXPECT_EQ(backend.live, 2);
}

TEST_F(PickerWindow, MonitorGoneDropsEveryMonitorImage) {
    open(two_games(), "");
    push({PreviewKey::monitor(0), kPreviewWidth, std::vector<std::uint8_t>(kPreviewBytes, 9)});
    FrameDriver ui;
    ui.frame_raw(pass());
    ui.frame_raw(pass());
    ASSERT_TRUE(picker.textures.contains(PreviewKey::monitor(0)));
    // This image arrives in the same frame in which its monitor disappears, and it must not become
    // a texture either.
    push({PreviewKey::monitor(1), kPreviewWidth, std::vector<std::uint8_t>(kPreviewBytes, 9)});
    // Monitor keys are positions in the list, so after a removal a kept image could end up under
    // another screen. That is why the image of monitor 0 goes too, although that monitor is still
    // there.
    monitors.pop_back();
    ui.frame_raw(pass());
    EXPECT_TRUE(picker.textures.empty());
    EXPECT_EQ(backend.live, 0);
    EXPECT_TRUE(picker.no_preview.contains(PreviewKey::monitor(0)));
    // With the count at 0 no position in the list counts as previewed, which is also why the
    // monitor added below at index 1 lands in no_preview.
    EXPECT_EQ(picker.monitors_previewed, 0u);
    // The remaining card still chooses its monitor.
    ui.click("Экран 1 (2560 × 1440)", pass());
    EXPECT_EQ(choice, SourceChoice(ChooseMonitor{0}));
    // A monitor that comes later gets no image.
    monitors.push_back({"C", 0, 0, 800, 600});
    ui.frame_raw(pass());
    EXPECT_TRUE(picker.no_preview.contains(PreviewKey::monitor(1)));
}

}  // namespace
}  // namespace kestrava
