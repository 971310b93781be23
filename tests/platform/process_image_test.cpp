/*
 * Checks how a process is given a path and an executable name from its /proc exe link and its
 * command line. The table feeds process_image_from with made-up pairs, and the last test reads
 * this very process through read_process_image.
 */
#include "platform/process_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrava {
namespace {

using namespace std::string_literals;

TEST(ProcessImage, WinePreloaderTakesArgv0) {
    struct Row {
        std::string link;
        std::string cmdline;
        std::string path;
        std::string exe;
    };
    // Only a link ending in one of the two exact preloader names switches to the first argument,
    // and an empty argument falls back to the link. Both slash kinds end a folder, and invalid
    // UTF-8 bytes turn into U+FFFD. The s suffix keeps the NUL bytes inside the literals.
    const std::vector<Row> rows{
        {"/usr/bin/firefox-esr", "firefox-esr\0-P\0"s, "/usr/bin/firefox-esr", "firefox-esr"},
        {"/opt/game/bin (deleted)", "", "/opt/game/bin", "bin"},
        {"/usr/lib/wine/wine64-preloader", "C:\\Games\\Game.exe\0-windowed\0"s,
         "C:\\Games\\Game.exe", "Game.exe"},
        {"/usr/lib/wine/wine-preloader", "Z:/home/u/Game Dir/game.exe\0"s,
         "Z:/home/u/Game Dir/game.exe", "game.exe"},
        {"/proton/files/bin/wine64-preloader (deleted)", "D:\\mixed/sep\\Run.exe"s,
         "D:\\mixed/sep\\Run.exe", "Run.exe"},
        {"/usr/lib/wine/wine64-preloader", "\0rest\0"s, "/usr/lib/wine/wine64-preloader",
         "wine64-preloader"},
        {"/usr/lib/wine/wine64-preloader", "", "/usr/lib/wine/wine64-preloader",
         "wine64-preloader"},
        {"/usr/lib/wine/wine64-preloader", "C:\\\xff.exe\0"s, "C:\\\ufffd.exe", "\ufffd.exe"},
        {"/usr/bin/not-wine-preloader", "C:\\x.exe\0"s, "/usr/bin/not-wine-preloader",
         "not-wine-preloader"},
        {"/usr/bin/\xe9t\xe9", "", "/usr/bin/\ufffdt\ufffd", "\ufffdt\ufffd"},
    };
    for (const Row& r : rows) {
        const std::optional<ProcessImage> image = process_image_from(r.link, r.cmdline);
        ASSERT_TRUE(image) << r.link;
        EXPECT_EQ(image->path, r.path) << r.link;
        EXPECT_EQ(image->exe, r.exe) << r.link;
    }
    EXPECT_EQ(process_image_from("", ""), std::nullopt);
    // Once the suffix is cut off nothing is left, which counts as no image.
    EXPECT_EQ(process_image_from(" (deleted)", ""), std::nullopt);
}

TEST(ProcessImage, ReadsLiveProcess) {
    const std::optional<ProcessImage> self =
        read_process_image(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(self->exe, std::filesystem::read_symlink("/proc/self/exe").filename().string());
    // This number lies above the highest pid Linux hands out, so no process can have it.
    EXPECT_EQ(read_process_image(0x7ffffffe), std::nullopt);
}

}  // namespace
}  // namespace kestrava
