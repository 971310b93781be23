/*
 * Checks how load_settings treats a path that is missing, good, damaged, not a regular file or
 * impossible to move. A missing file gives defaults without a sound, and a good one is read and
 * left as it is. Anything unreadable is renamed to a free "bad" name and announced with a tone and
 * a warning. If that rename fails, the file stays and the result is marked busy. Each load runs
 * under its own NotifyCapture, so its announcements can be counted exactly.
 */
#include "engine/settings_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/settings.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::NotifyCapture;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

// Only the file name appears in the toast, not its folder, so tests that use different folders can
// expect the same text.
std::string moved_aside_text(std::string_view name) {
    return "Настройки не прочитались\nПрежние отложены в " + std::string(name) +
           ", включены настройки по умолчанию";
}

constexpr std::string_view kBusyText =
    "Настройки не прочитались\nФайл занят другой программой: до перезапуска — настройки по "
    "умолчанию";

// A failure tone, then one warning toast with `text`.
void expect_tone_then_warning(const NotifyCapture& capture, std::string_view text) {
    // The order matters as well as the number: the tone is expected at index 0 and the toast at
    // index 1.
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].is_tone);
    EXPECT_FALSE(events[0].success);
    EXPECT_FALSE(events[1].is_tone);
    EXPECT_EQ(events[1].toast.kind, ToastKind::Warning);
    EXPECT_EQ(events[1].toast.text, text);
}

// Counts direct entries and does not descend into folders, so a folder with contents is one entry.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(SettingsFile, MissingGivesDefaultsSilently) {
    ScratchDir dir;
    // A regular file used as a folder makes the third path below fail with "not a directory" and
    // not with "no such file". Both have to count as missing.
    write_bytes(dir / "file", "x");
    for (const fs::path& path :
         {dir / "config.json", dir / "none" / "config.json", dir / "file" / "config.json"}) {
        NotifyCapture capture;
        const LoadedSettings loaded = load_settings(path);
        EXPECT_EQ(loaded.settings, default_settings()) << path;
        EXPECT_FALSE(loaded.busy) << path;
        EXPECT_TRUE(capture.events().empty()) << path;
    }
    EXPECT_EQ(entries_in(dir.path()), 1u);  // only "file": nothing created
}

TEST(SettingsFile, ReadsAGoodFileAndLeavesIt) {
    ScratchDir dir;
    const std::string text = R"({"fps":30,"unknown":[1,2]})";
    write_bytes(dir / "config.json", text);
    NotifyCapture capture;
    const LoadedSettings loaded = load_settings(dir / "config.json");
    Settings expected = default_settings();
    expected.fps = 30;
    EXPECT_EQ(loaded.settings, expected);
    EXPECT_FALSE(loaded.busy);
    EXPECT_TRUE(capture.events().empty());
    // The unknown key is still there, which shows that loading does not rewrite the file in normal
    // form.
    EXPECT_EQ(read_bytes(dir / "config.json"), text);
}

TEST(SettingsFile, DamagedFilesAreSetAsideNeverOverwritten) {
    ScratchDir dir;
    const fs::path config = dir / "config.json";
    write_bytes(config, "{");
    {
        NotifyCapture capture;
        const LoadedSettings loaded = load_settings(config);
        EXPECT_EQ(loaded.settings, default_settings());
        EXPECT_FALSE(loaded.busy);
        expect_tone_then_warning(capture, moved_aside_text("config.bad.json"));
    }
    EXPECT_FALSE(fs::exists(config));
    EXPECT_EQ(read_bytes(dir / "config.bad.json"), "{");

    // This text is well-formed JSON and is damaged only by the repeated known field. As
    // config.bad.json is already taken, the move has to pick the next name, config.2.bad.json.
    write_bytes(config, R"({"fps":30,"fps":30})");
    {
        NotifyCapture capture;
        const LoadedSettings loaded = load_settings(config);
        EXPECT_EQ(loaded.settings, default_settings());
        EXPECT_FALSE(loaded.busy);
        expect_tone_then_warning(capture, moved_aside_text("config.2.bad.json"));
    }
    EXPECT_FALSE(fs::exists(config));
    // The first damaged file must survive the second move, since a plain rename would have
    // replaced it without an error.
    EXPECT_EQ(read_bytes(dir / "config.bad.json"), "{");
    EXPECT_EQ(read_bytes(dir / "config.2.bad.json"), R"({"fps":30,"fps":30})");
}

TEST(SettingsFile, UnreadableNamesAreSetAside) {
    ScratchDir dir;
    // A folder in the file's place, and a FIFO (which must not block the start).
    const fs::path folder = dir / "a" / "config.json";
    // Nothing else creates the folder a/config.json, so write_bytes has to make the missing
    // parents of "inside".
    write_bytes(folder / "inside", "kept");
    const fs::path fifo = dir / "b" / "config.json";
    fs::create_directories(fifo.parent_path());
    // Opening a FIFO for reading normally waits until a writer opens it. There is no writer here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const fs::path& path : {folder, fifo}) {
        NotifyCapture capture;
        const LoadedSettings loaded = load_settings(path);
        EXPECT_EQ(loaded.settings, default_settings()) << path;
        EXPECT_FALSE(loaded.busy) << path;
        expect_tone_then_warning(capture, moved_aside_text("config.bad.json"));
        // symlink_status looks at the name itself without following a link, so this checks that
        // nothing at all remains under the old name.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    }
    // The folder was renamed as a whole, with its contents intact.
    EXPECT_EQ(read_bytes(dir / "a" / "config.bad.json" / "inside"), "kept");
    EXPECT_TRUE(fs::is_fifo(dir / "b" / "config.bad.json"));
}

TEST(SettingsFile, BusyWhenTheMoveFails) {
    ScratchDir dir;
    // 255 bytes: the file fits, its "bad" names do not.
    const fs::path config = dir / (std::string(250, 'a') + ".json");
    // Adding .bad to this name makes 259 bytes, over the usual Linux limit of 255, so the rename
    // fails while the file itself can be created and read.
    write_bytes(config, "{");
    NotifyCapture capture;
    const LoadedSettings loaded = load_settings(config);
    EXPECT_EQ(loaded.settings, default_settings());
    // The flag tells a later save that a file it could not set aside is still there and must not
    // be overwritten.
    EXPECT_TRUE(loaded.busy);
    expect_tone_then_warning(capture, kBusyText);
    EXPECT_EQ(read_bytes(config), "{");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

}  // namespace
}  // namespace kestrava
