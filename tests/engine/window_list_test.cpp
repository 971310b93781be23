/*
 * Checks which windows are offered for capture and how they are matched to a program.
 * window_passes applies the rules to plain DesktopWindow facts, so no desktop is needed, and
 * collect_window adds a window to a list only if its process can be identified. windows_of_exe
 * then searches such a list by program name, and program_stem shortens a name for display or
 * comparison.
 */
#include "engine/window_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

// Passed in as the caller's own process id. It differs from the pid of 100 in the base window, so
// only the "own process" row matches it.
constexpr std::uint32_t kOwnPid = 4242;

// The list rules on window facts: which windows each list keeps.
TEST(WindowList, Rules) {
    // The base window passes both lists, so a row that fails does so because of the one thing it
    // changes.
    DesktopWindow base;
    base.id = 1;
    base.viewable = true;
    base.width = 400;
    base.height = 300;
    base.title = "Game";
    base.pid = 100;
    // change is a plain function pointer, so the lambdas in the table cannot capture anything.
    // strict and all are the results expected without and with the "all windows" option.
    struct Row {
        std::string name;
        void (*change)(DesktopWindow&);
        bool strict;
        bool all;
    };
    // The smallest size for the strict list is inclusive: 120 by 80 passes, while a width of 119
    // or a height of 79 fails. The last three rows are refused even when all windows are asked
    // for.
    const std::vector<Row> rows{
        {"plain", [](DesktopWindow&) {}, true, true},
        {"120x80", [](DesktopWindow& w) { w.width = 120, w.height = 80; }, true, true},
        {"119 wide", [](DesktopWindow& w) { w.width = 119; }, false, true},
        {"79 high", [](DesktopWindow& w) { w.height = 79; }, false, true},
        {"cloaked", [](DesktopWindow& w) { w.cloaked = true; }, false, true},
        {"owned", [](DesktopWindow& w) { w.owned = true; }, false, true},
        {"tool", [](DesktopWindow& w) { w.tool = true; }, false, true},
        {"minimised", [](DesktopWindow& w) { w.minimised = true; }, false, true},
        {"untitled", [](DesktopWindow& w) { w.title.clear(); }, false, true},
        {"not viewable", [](DesktopWindow& w) { w.viewable = false; }, false, false},
        {"shell", [](DesktopWindow& w) { w.shell = true; }, false, false},
        {"own process", [](DesktopWindow& w) { w.pid = kOwnPid; }, false, false},
    };
    for (const Row& r : rows) {
        DesktopWindow w = base;
        r.change(w);
        EXPECT_EQ(window_passes(w, false, kOwnPid), r.strict) << r.name << " (strict)";
        EXPECT_EQ(window_passes(w, true, kOwnPid), r.all) << r.name << " (all windows)";
    }
}

TEST(WindowList, UnknownProcessIsNeverListed) {
    // The other facts are good enough to pass the rules, so the unset pid is what keeps this
    // window out.
    DesktopWindow w;
    w.viewable = true;
    w.width = 400;
    w.height = 300;
    w.title = "Remote";
    std::vector<WindowInfo> out;
    collect_window(w, true, out);
    collect_window(w, false, out);
    EXPECT_TRUE(out.empty());
    w.pid = 0x7ffffffe;  // no such process
    collect_window(w, true, out);
    EXPECT_TRUE(out.empty());
}

TEST(WindowList, WindowsOfExeFoldsAsciiOnly) {
    const std::vector<WindowInfo> windows{
        {"a", "game.exe", "/g/game.exe", 1, 10}, {"b", "Other.exe", "/o", 2, 20},
        {"c", "GAME.EXE", "/g/GAME.EXE", 3, 30}, {"d", "game.exe", "/g/game.exe", 4, 10},
        {"e", "ИГРА.exe", "/и", 5, 40},
    };
    // Matches keep the list order and are not merged: rows a, c and d give 10, 30, 10. Latin
    // letters match in either case, but Cyrillic ones must match exactly, so the lower-case name
    // below finds nothing even though its .EXE would fold.
    EXPECT_EQ(windows_of_exe(windows, "Game.Exe"), (std::vector<std::uint32_t>{10, 30, 10}));
    EXPECT_EQ(windows_of_exe(windows, "игра.EXE"), std::vector<std::uint32_t>{});
    EXPECT_EQ(windows_of_exe(windows, "ИГРА.EXE"), std::vector<std::uint32_t>{40});
    EXPECT_EQ(windows_of_exe(windows, ""), std::vector<std::uint32_t>{});
    EXPECT_EQ(windows_of_exe({}, "game.exe"), std::vector<std::uint32_t>{});
}

// Only the part after the last dot is removed, and a dot at the very start does not begin an
// extension.
TEST(WindowList, ProgramStem) {
    EXPECT_EQ(program_stem("Game.exe"), "Game");
    EXPECT_EQ(program_stem("archive.tar.gz"), "archive.tar");
    EXPECT_EQ(program_stem("firefox-esr"), "firefox-esr");
    EXPECT_EQ(program_stem(".hidden"), ".hidden");
    EXPECT_EQ(program_stem(""), "");
}

}  // namespace
}  // namespace kestrava
