// The Recording, Microphone, Hotkeys and Storage pages in the frame driver with a
// real engine: which rows show, what a click or a typed text changes, the toasts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/audio_device_list.h"
#include "main/hotkey_capture.h"
#include "notify/notify.h"
#include "page_fixture.h"
#include "pulse_server.h"
#include "x_test_support.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// Values for app.settings_page, which open() sets before it draws. A hotkey capture remembers the
// same number.
constexpr std::uint8_t kRecording = 1, kMicrophone = 2, kHotkeys = 3, kStorage = 4;

// Toasts handed over while the object lives.
struct ToastLog {
    std::vector<ToastRequest> toasts;
    ToastLog() {
        set_toast_delivery([this](ToastRequest toast) { toasts.push_back(std::move(toast)); });
    }
    // The delivery function holds a pointer to this object, so it is taken back before the vector
    // is destroyed.
    ~ToastLog() { set_toast_delivery({}); }
};

using RecordingPage = PageFixture;

TEST_F(RecordingPage, CodecListFollowsTheEncoderCheck) {
    open(kRecording);
    EXPECT_EQ(combo_entries("codec").size(), 6u);

    // The stored codec is deliberately one that the list set next doesn't contain.
    edit([](Settings& s) { s.codec = "hevc_vaapi"; });
    app.engine->encoders.set(std::vector<std::string>{"libx264"});
    frame();
    // The combo is found by its id, "codec", so the shown choice has to be looked for in the drawn
    // text.
    EXPECT_TRUE(driver.drawn().has_text("HEVC (H.265), VA-API (не работает на этом ПК)"));
    const auto entries = combo_entries("codec");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "H.264, процессор");
}

TEST_F(RecordingPage, QualityShownNearestAndKeptUntilClicked) {
    edit([](Settings& s) { s.quality = 21; });
    open(kRecording);
    EXPECT_TRUE(driver.item("Высокое").state & item_state::kOn);
    // 21 is drawn as the nearest level, 19, but drawing must not write that level back. Only the
    // click below stores a level's own number.
    EXPECT_EQ(app.engine->settings.get().quality, 21u);
    click("Экономное");
    EXPECT_EQ(app.engine->settings.get().quality, 28u);
}

TEST_F(RecordingPage, ChoosingAFrameRateStoresIt) {
    open(kRecording);
    // The first click opens the list and the second picks from it; the entry isn't there to be
    // found before that.
    click("fps");
    click("30 кадров/с");
    EXPECT_EQ(app.engine->settings.get().fps, 30u);
}

using MicrophonePage = PageFixture;

TEST_F(MicrophonePage, RowsShownByModeAndSound) {
    struct Case {
        MicMode mode;
        bool system_audio;
        bool device_row, key_row;
    };
    // The device row needs any mode but Off and the key row needs push-to-talk. The system sound
    // is varied to show that it affects neither.
    const Case cases[] = {
        {MicMode::Off, false, false, false},     {MicMode::Off, true, false, false},
        {MicMode::Always, false, true, false},   {MicMode::Always, true, true, false},
        {MicMode::PushToTalk, true, true, true},
    };
    for (const Case& c : cases) {
        // The mode gives the tens and the sound the last digit, so one number names the failing
        // case.
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.system_audio);
        edit([&](Settings& s) {
            s.mic_mode = c.mode;
            s.system_audio = c.system_audio;
        });
        open(kMicrophone);
        EXPECT_EQ(shown("mic"), c.device_row);
        EXPECT_EQ(shown("Изменить"), c.key_row);
    }
}

TEST_F(MicrophonePage, CollidingPushToTalkKeyWarnsOncePerClickAndEveryPass) {
    ToastLog log;
    edit([](Settings& s) {
        // Starting from Off makes the click below the moment the collision begins to matter.
        s.mic_mode = MicMode::Off;
        s.ptt_key = s.rk_key;  // the recording shortcut's key, which needs Ctrl+Shift
    });
    open(kMicrophone);
    click("По кнопке");
    EXPECT_EQ(app.engine->settings.get().mic_mode, MicMode::PushToTalk);
    // click() draws four passes, so a single toast shows that it is tied to the click and not to
    // drawing.
    ASSERT_EQ(log.toasts.size(), 1u);
    EXPECT_EQ(log.toasts[0].kind, ToastKind::Warning);
    EXPECT_EQ(log.toasts[0].text,
              "F9 уже занята другим сочетанием\nНазначьте другую кнопку микрофона");
    // Again on the selected row: one more toast, not one per pass.
    click("По кнопке");
    EXPECT_EQ(log.toasts.size(), 2u);
    EXPECT_GT(log.toasts[1].number, log.toasts[0].number);
    const std::string red =
        "Эта кнопка уже занята другим сочетанием: нажатие для голоса сработает и как оно. "
        "Назначьте другую.";
    // The red text, unlike the toast, is there in each pass while the keys collide, and the toast
    // count after the loop stays at 2.
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_TRUE(shown(red));
    }
    EXPECT_EQ(log.toasts.size(), 2u);
    edit([](Settings& s) { s.ptt_key = 5; });
    frame();
    EXPECT_FALSE(shown(red));
}

TEST_F(MicrophonePage, DevicesFromTheSoundServerAndTheirRefresh) {
    PulseServer server(scratch.path());
    ASSERT_TRUE(server.ready());
    bool ok = false;
    server.pactl({"load-module", "module-null-source", "source_name=one", "description=Первый"},
                 &ok);
    ASSERT_TRUE(ok);
    // pactl prints the index of the module it loaded; it is kept to unload this source later.
    const std::string second = server.pactl(
        {"load-module", "module-null-source", "source_name=two", "description=Второй"}, &ok);
    ASSERT_TRUE(ok);
    // Collected after both sources exist and before the page opens, so the first list holds both.
    app.audio_devices = collect_audio_devices();
    edit([](Settings& s) {
        s.mic_mode = MicMode::Always;
        // The stored id is "pulse:" followed by the source name, while the list shows the
        // description.
        s.mic_device = "pulse:two";
    });
    open(kMicrophone);
    EXPECT_EQ(driver.item("mic").label, "mic");
    EXPECT_TRUE(driver.drawn().has_text("Второй"));
    EXPECT_EQ(combo_entries("mic"), (std::vector<std::string>{"По умолчанию", "Первый", "Второй"}));

    // The index is cut at the line end of pactl's output, which must not become part of the
    // argument.
    server.pactl({"unload-module", second.substr(0, second.find_first_of("\r\n"))}, &ok);
    ASSERT_TRUE(ok);
    click("Обновить список устройств");
    EXPECT_EQ(combo_entries("mic"), (std::vector<std::string>{"По умолчанию", "Первый"}));
    EXPECT_TRUE(driver.drawn().has_text("По умолчанию"));
    // A device that has gone is shown as the default one, but the user's choice stays stored.
    EXPECT_EQ(app.engine->settings.get().mic_device, "pulse:two");
}

using HotkeysPage = PageFixture;

TEST_F(HotkeysPage, ChangeAndCancelButtonsDriveTheCapture) {
    open(kHotkeys);
    EXPECT_TRUE(shown("Ctrl+Shift+F10"));
    // Several rows have a button with this label; the second argument picks one by its order on
    // the page, from 0.
    click("Изменить", 0);
    ASSERT_TRUE(app.hotkey_capture);
    EXPECT_EQ(app.hotkey_capture->target, HotkeyTarget::SaveReplay);
    EXPECT_EQ(app.hotkey_capture->page, kHotkeys);
    EXPECT_TRUE(shown("Нажмите клавишу или сочетание. Esc отменит"));
    // "Изменить" of another row takes over.
    click("Изменить", 1);
    ASSERT_TRUE(app.hotkey_capture);
    EXPECT_EQ(app.hotkey_capture->target, HotkeyTarget::SaveAndUpload);
    click("Отмена");
    EXPECT_FALSE(app.hotkey_capture);
    EXPECT_FALSE(shown("Отмена"));
}

TEST_F(HotkeysPage, KeyTheProgramCannotReadGetsAHint) {
    const std::string hint =
        "Эту клавишу программа на Linux не видит: нажмите «Изменить» и выберите другую.";
    open(kHotkeys);
    EXPECT_FALSE(shown(hint));
    // A code without a key name is shown as its hexadecimal number after the modifiers.
    edit([](Settings& s) { s.hk_key = 0x5B; });
    frame();
    EXPECT_TRUE(shown("Ctrl+Shift+0x5B"));
    EXPECT_TRUE(shown(hint));
    const Settings before = app.engine->settings.get();
    frame();
    // The unreadable key is only pointed out: drawing the page again neither resets nor replaces
    // it.
    EXPECT_EQ(app.engine->settings.get(), before);
    // The push-to-talk row says the same.
    edit([](Settings& s) {
        // Putting back 0x79, which is F10, leaves the push-to-talk key as the only cause of the
        // hint.
        s.hk_key = 0x79;
        s.mic_mode = MicMode::PushToTalk;
        s.ptt_key = 0x60;
    });
    open(kMicrophone);
    EXPECT_TRUE(shown(hint));
}

// The real keyboard of a private display, pressed with xdotool.
struct HotkeysOnPrivateDisplay : HotkeysPage {
    PrivateDisplay display{"640x480x24"};
    std::unique_ptr<DisplayOverride> use;

    void SetUp() override {
        HotkeysPage::SetUp();
        ASSERT_FALSE(display.name().empty());
        // The override comes before the key reader, so that the reader and the later xdotool calls
        // work on the private display. Being declared after the display, it is also destroyed
        // before it.
        use = std::make_unique<DisplayOverride>(display.name());
        app.keys = std::make_unique<KeyState>();
    }
    void TearDown() override {
        // Lets the key go even when the test stopped halfway, while the display override is still
        // in place.
        run_program("/usr/bin/xdotool", {"keyup", "F5"});
        HotkeysPage::TearDown();
    }
};

TEST_F(HotkeysOnPrivateDisplay, KeyDownAtChangeIsHeld) {
    ASSERT_EQ(run_program("/usr/bin/xdotool", {"keydown", "F5"}), 0);
    // The press comes from another process, so the test waits until the program's own key state
    // sees F5, code 0x74.
    ASSERT_TRUE(wait_until([this] { return app.keys->is_down(0x74); }, 5s));
    open(kHotkeys);
    click("Изменить", 0);
    ASSERT_TRUE(app.hotkey_capture);
    // A key already down when the capture starts is noted as held and not taken as the new
    // shortcut, so hk_key keeps F10.
    EXPECT_EQ(app.hotkey_capture->held, std::vector<std::uint32_t>{0x74});
    EXPECT_EQ(app.engine->settings.get().hk_key, 0x79u);
}

using StoragePage = PageFixture;

TEST_F(StoragePage, TypedFolderIsSavedOnceAfterTheFieldIsLeft) {
    // With an empty field the typed text is the whole path, not an addition to an earlier one.
    edit([](Settings& s) { s.out_dir.clear(); });
    open(kStorage);
    click("##out_dir");
    const std::string folder = (scratch / "typed").string();
    type(folder);
    EXPECT_EQ(app.engine->settings.get().out_dir, folder);
    // Moves the fixture's clock on instead of sleeping. The setting already has the text, but the
    // file isn't written while the field has focus, however long that lasts.
    now += 10s;
    frame();
    EXPECT_FALSE(config_written());
    click_at(ImVec2(990, 1990));  // leave the field
    now += 10s;
    frame();
    frame();
    ASSERT_TRUE(config_written());
    const auto written = fs::last_write_time(scratch / "config.json");
    now += 10s;
    frame();
    // An unchanged write time shows that a later pass with nothing new doesn't save again.
    EXPECT_EQ(fs::last_write_time(scratch / "config.json"), written);
}

TEST_F(StoragePage, PickedFolderReachesTheSettingsInTheNextPass) {
    ToastLog log;
    const fs::path picked = scratch / "Видео";
    fs::create_directories(picked);
    const std::string before = app.engine->settings.get().out_dir;
    struct Case {
        const char* name;
        FolderPick pick;
        std::string out_dir;
        std::size_t toasts;
    };
    // The toast counts are running totals over one log, so the order of the cases matters: the two
    // failures add one each, and the local folder adds none. It comes last because it changes the
    // setting the others compare with.
    const Case cases[] = {
        {"cancelled", {true, std::nullopt}, before, 0},
        {"chooser not shown", {false, std::nullopt}, before, 1},
        {"not UTF-8", {true, scratch / "Видео\xff"}, before, 2},
        {"local", {true, picked}, picked.string(), 2},
    };
    open(kStorage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.settings_page = 0;  // the window was closed meanwhile
        {
            // The answer is put in under its mutex, and the inner braces release it before frame()
            // runs the pass that picks the answer up.
            std::lock_guard lock(app.folder_pick->mutex);
            app.folder_pick->answer = c.pick;
        }
        frame();
        EXPECT_EQ(app.engine->settings.get().out_dir, c.out_dir);
        EXPECT_EQ(log.toasts.size(), c.toasts);
    }
}

TEST_F(StoragePage, CleanupRowsFollowTheSwitch) {
    edit([](Settings& s) {
        s.cleanup_on = false;
        s.cleanup_days = 0;
    });
    open(kStorage);
    EXPECT_FALSE(shown("cleanup"));
    // Only the start is compared, because the free space that may follow depends on the machine's
    // disk.
    EXPECT_TRUE(std::ranges::any_of(driver.items(WidgetKind::Text), [](const LoggedItem& item) {
        return item.label.starts_with(
            "Библиотека: 0 МБ (повторы 0 МБ, нарезки 0 МБ, записи 0 МБ).");
    }));
    edit([](Settings& s) { s.cleanup_on = true; });
    frame();
    EXPECT_TRUE(shown("cleanup"));
    EXPECT_TRUE(driver.drawn().has_text("Старше суток"));
    // Clearing this one section leaves none ticked, which brings up the notice.
    click("Повторы");
    EXPECT_TRUE(shown("Не отмечен ни один раздел: чистить нечего."));
    click("cleanup");
    click("Старше 14 дней");
    EXPECT_EQ(app.engine->settings.get().cleanup_days, 14u);
}

}  // namespace
}  // namespace kestrava::test
