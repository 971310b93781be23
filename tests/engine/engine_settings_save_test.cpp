/*
 * Runs save_settings against real files in a scratch folder and checks what is left on disk, in
 * the status text and in the captured tones and toasts. engine_for builds an engine whose settings
 * come from the given path, a test changes them through settings.lock(), and save_settings writes
 * them out. A refused or failed save must leave the old bytes alone and be announced once, while a
 * good save is silent and leaves one file in the folder. Where startup itself may announce
 * something, the capture has to exist before the engine does.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_status.h"
#include "engine/settings_json.h"
#include "engine/settings_save.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// The scratch folder has no entry called no-such-folder, so exe_dir points at nothing and
// config_path is the one settings location that exists for these tests.
std::shared_ptr<Engine> engine_for(const fs::path& config_path, const fs::path& scratch) {
    EngineOptions options;
    options.config_path = config_path;
    options.exe_dir = scratch / "no-such-folder";
    return new_engine(std::move(options));
}

// Directory iteration has no defined order, so the names are sorted before they are compared with
// an expected list. A leftover companion file then shows up as an extra element.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The moved-aside name of a 255-byte config name would exceed the name limit, so
// the damaged file stays where it is and every save of the run is refused.
TEST(SaveSettings, BusyFileIsNeverWritten) {
    test::ScratchDir scratch;
    const fs::path config = scratch / (std::string(250, 'c') + ".json");
    test::write_bytes(config, "{");
    // The damaged file is noticed while the engine is being built, so a capture made after
    // engine_for would miss the startup warning.
    test::NotifyCapture capture;
    auto engine = engine_for(config, scratch.path());
    ASSERT_TRUE(engine->settings_busy.load());
    ASSERT_EQ(capture.toasts().size(), 1u);
    EXPECT_EQ(capture.toasts()[0].kind, ToastKind::Warning);
    // Drops the startup tone and toast, so that the counts below cover the saves alone.
    capture.clear();

    save_settings(*engine);
    EXPECT_EQ(status(*engine),
              "Настройки не сохранены: файл настроек был занят при запуске, перезапустите "
              "программу");
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].is_tone);
    EXPECT_FALSE(events[0].success);
    EXPECT_EQ(events[1].toast.kind, ToastKind::Error);
    EXPECT_EQ(events[1].toast.text,
              "Настройки не сохранены\nфайл настроек был занят при запуске: перезапустите "
              "программу");

    save_settings(*engine);
    // The first refusal already put this text in the status, and an unchanged status is not
    // announced, so the total stays at one tone and one toast.
    EXPECT_EQ(capture.events().size(), 2u) << "a second refusal is not announced again";
    EXPECT_EQ(test::read_bytes(config), "{");
    EXPECT_EQ(folder_names(scratch.path()), std::vector<std::string>{config.filename()});
}

TEST(SaveSettings, DiskFullKeepsTheOldFile) {
    test::ScratchDir scratch;
    const fs::path config = scratch / "config.json";
    const std::string old_bytes = "{\"fps\": 30}";
    test::write_bytes(config, old_bytes);
    // The save writes to config.tmp first. Through this link the bytes go to /dev/full, where
    // Linux fails each write with ENOSPC, error 28, so the disk-full path runs without filling a
    // disk.
    fs::create_symlink("/dev/full", scratch / "config.tmp");
    test::NotifyCapture capture;
    auto engine = engine_for(config, scratch.path());
    // The default fps is 60, so 30 proves that the file was really read.
    ASSERT_EQ(engine->settings.get().fps, 30u);
    ASSERT_TRUE(capture.events().empty());

    // The temporary returned by lock() ends with this statement, before save_settings needs the
    // settings. Keeping it in a named variable would hold it across the save.
    engine->settings.lock()->quality = 40;
    save_settings(*engine);
    const std::string error = "No space left on device (os error 28)";
    EXPECT_EQ(status(*engine),
              "Не удалось сохранить настройки в " + config.string() + ": " + error);
    ASSERT_EQ(capture.toasts().size(), 1u);
    EXPECT_EQ(capture.toasts()[0].kind, ToastKind::Error);
    EXPECT_EQ(capture.toasts()[0].text, "Настройки не сохранены\n" + error);
    EXPECT_EQ(capture.tones(), std::vector<bool>{false});
    // The new quality of 40 exists in memory alone: the target is not touched until the companion
    // has been written in full.
    EXPECT_EQ(test::read_bytes(config), old_bytes);

    save_settings(*engine);
    EXPECT_EQ(capture.events().size(), 2u) << "the same failure is announced once";
    EXPECT_EQ(test::read_bytes(config), old_bytes);
}

TEST(SaveSettings, GoodSaveWritesTheWriterBytes) {
    test::ScratchDir scratch;
    const fs::path config = scratch / "config.json";
    // The unknown key "later" appears twice, which the reader accepts, whereas a repeated known
    // field would count as damage. The save then drops it, because the writer emits known fields
    // only.
    test::write_bytes(config,
                      R"({"fps":30,"later":{"deep":[1,{"x":null}]},"codec":"libx264","later":2})");
    // Starts from a mode other than 0600, so the check below shows that the save sets the mode and
    // does not inherit it from the old file.
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
    test::NotifyCapture capture;
    auto engine = engine_for(config, scratch.path());
    // The quotes need escaping and the Cyrillic letters must pass through, so the read-back below
    // covers both.
    engine->settings.lock()->window_exe = "Игра \"1\".exe";

    save_settings(*engine);
    const Settings in_force = engine->settings.get();
    EXPECT_EQ(in_force.fps, 30u);
    EXPECT_EQ(in_force.codec, "libx264");
    const std::string bytes = test::read_bytes(config);
    EXPECT_EQ(bytes, serialize_settings(in_force));
    EXPECT_EQ(bytes.find("later"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky, and removes the
    // file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(deserialize_settings(bytes), in_force);
    EXPECT_EQ(status(*engine), "");
    EXPECT_TRUE(capture.events().empty());
    EXPECT_EQ(folder_names(scratch.path()), std::vector<std::string>{"config.json"});
}

// Saves from several threads while the settings change never leave a mixed file:
// the companion file is written by one save at a time.
TEST(SaveSettings, ConcurrentSavesLeaveAWholeFile) {
    test::ScratchDir scratch;
    const fs::path config = scratch / "config.json";
    test::NotifyCapture capture;
    auto engine = engine_for(config, scratch.path());

    std::atomic<bool> done{false};
    std::thread editor([&] {
        // The name length jumps about between 1 and 3000: 1, 98, 195 and so on up to 2911, then 8.
        // Saves therefore differ in size, and a short text written over a longer one would leave a
        // tail that the parser rejects.
        for (std::size_t n = 0; !done.load(); n = (n + 97) % 3000) {
            engine->settings.lock()->window_exe = std::string(n + 1, 'w');
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> savers;
    for (int i = 0; i < 4; ++i) {
        savers.emplace_back([&] {
            for (int k = 0; k < 15; ++k) save_settings(*engine);
        });
    }
    // The savers are joined before done is set, so the editor keeps changing the settings during
    // all 60 saves.
    for (auto& t : savers) t.join();
    done = true;
    editor.join();

    const auto parsed = deserialize_settings(test::read_bytes(config));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // A save that finished earlier may hold an older name. With the editor stopped, one more save
    // has to match the settings in force exactly.
    save_settings(*engine);
    EXPECT_EQ(deserialize_settings(test::read_bytes(config)), engine->settings.get());
    EXPECT_EQ(status(*engine), "");
    EXPECT_EQ(folder_names(scratch.path()), std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace kestrava
