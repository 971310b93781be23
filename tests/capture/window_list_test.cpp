/*
 * Checks the window list, the search by program name and the display names of programs against
 * real X windows. Most of the windows come from TestWindows child processes, and the tests poll
 * until the list shows them before they compare exact values, because the window manager handles
 * new and raised windows in its own time. The display-name tests get a private desktop and their
 * own data folders, since their results depend on the active window and on the desktop entries
 * found. The last test takes the display away and expects empty results, with a name still made
 * from a given file name.
 */
#include "engine/window_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using test::TestWindows;

// The result points into the given list and is valid only as long as that list. With a temporary
// list, as in listed(), it may only be compared with null.
const WindowInfo* find(const std::vector<WindowInfo>& list, std::uint32_t id) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.hwnd == id; });
    return it == list.end() ? nullptr : &*it;
}

// Takes a new list at each call, so it can be polled with wait_until.
bool listed(std::uint32_t id, bool all_windows) {
    return find(list_windows(all_windows), id) != nullptr;
}

// A copy (not a link: /proc/PID/exe names the file itself) of the test-window program.
std::filesystem::path copy_fixture(const test::ScratchDir& dir, const std::string& name) {
    const std::filesystem::path copy = dir / name;
    std::filesystem::copy_file(test::fixture_program("test_window"), copy);
    return copy;
}

TEST(WindowList, FiltersUnderTheWindowManager) {
    // The two flags say whether the window is expected in list_windows(false) and in
    // list_windows(true).
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool strict;
        bool all;
    };
    // Started before the table is built, because the transient case needs its window id as an
    // argument.
    TestWindows owner({"--title", "Owner"});
    // The rows fall into three groups: in both lists, only in the full one, and in neither. The
    // sizes test each side alone: 120x80 passes, 100x300 fails by its width and 400x70 by its
    // height.
    const std::vector<Case> cases{
        {"plain 400x300", {"--title", "Plain", "--size", "400x300"}, true, true},
        {"120x80 is enough", {"--title", "Small", "--size", "120x80"}, true, true},
        {"100 wide", {"--title", "Narrow", "--size", "100x300"}, false, true},
        {"70 high", {"--title", "Short", "--size", "400x70"}, false, true},
        {"transient",
         {"--title", "Dialog", "--transient-for", std::to_string(owner.id())},
         false,
         true},
        {"utility", {"--title", "Palette", "--type", "utility"}, false, true},
        {"skip taskbar",
         {"--title", "Hidden from taskbar", "--state", "skip_taskbar"},
         false,
         true},
        {"untitled", {}, false, true},
        {"blank title", {"--title", " \t "}, false, true},
        {"iconified", {"--title", "Iconic", "--iconic"}, false, false},
        {"other desktop", {"--title", "Elsewhere", "--desktop", "1"}, false, false},
        {"dock", {"--title", "Panel", "--type", "dock"}, false, false},
        {"desktop", {"--title", "Desktop", "--type", "desktop"}, false, false},
        {"withdrawn", {"--title", "Withdrawn", "--withdrawn"}, false, false},
    };
    // TestWindows can be neither copied nor moved, hence the pointers. windows[i] belongs to
    // cases[i] throughout the test.
    std::vector<std::unique_ptr<TestWindows>> windows;
    for (const Case& c : cases) windows.push_back(std::make_unique<TestWindows>(c.args));
    test::TestConnection own;
    // This window belongs to the test process itself, and neither list may show it, although it is
    // titled and 400x300.
    const std::uint32_t own_window = own.create_window("Test's own");

    // The window manager has taken every window; wait until it lists the shown ones.
    ASSERT_TRUE(test::wait_until([&] {
        const std::vector<WindowInfo> all = list_windows(true);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Only windows that should appear can be waited for. The absent ones are checked
            // afterwards, when the others have shown that the window manager has caught up.
            if (cases[i].all && find(all, windows[i]->id()) == nullptr) return false;
        }
        return true;
    }));
    const std::vector<WindowInfo> strict = list_windows(false);
    const std::vector<WindowInfo> all = list_windows(true);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::uint32_t id = windows[i]->id();
        // A program that failed to start has id 0, which would pass the rows that expect a window
        // in neither list.
        ASSERT_NE(id, 0u) << cases[i].name;
        EXPECT_EQ(find(strict, id) != nullptr, cases[i].strict) << cases[i].name << " (strict)";
        EXPECT_EQ(find(all, id) != nullptr, cases[i].all) << cases[i].name << " (all windows)";
    }
    EXPECT_EQ(find(strict, own_window), nullptr);
    EXPECT_EQ(find(all, own_window), nullptr);

    // The program of a plain window.
    const WindowInfo* plain = find(strict, windows[0]->id());
    ASSERT_NE(plain, nullptr);
    // The fixture's path can be relative or lead through links, while the listed path is the
    // resolved one, so it is made canonical before comparing.
    const std::filesystem::path program =
        std::filesystem::canonical(test::fixture_program("test_window"));
    EXPECT_EQ(*plain, (WindowInfo{"Plain", "test_window", program.string(), windows[0]->id(),
                                  windows[0]->pid()}));

    // A closed window leaves both lists.
    windows[0]->close();
    // plain points into the list taken earlier, so its id can still be read after the window has
    // gone.
    EXPECT_TRUE(test::wait_until([&] { return !listed(plain->hwnd, true); }));
}

TEST(WindowList, TitlesBecomeOneLine) {
    // Runs of blanks become one space: the line break and two spaces after "a", then the tab and
    // space after "b".
    TestWindows spaced({"--title", "a\n  b\t c"});
    // Here the title is Latin-1 bytes. It must come back as UTF-8, and the no-break space \xa0
    // merges with the spaces around it.
    TestWindows latin1({"--latin1-title", "caf\xe9 \xa0 ol\xe9"});
    // The title has 305 characters, of which the first 255 remain, so " tail" is lost.
    TestWindows long_title({"--title", std::string(300, 'x') + " tail"});
    ASSERT_TRUE(test::wait_until([&] {
        const auto all = list_windows(false);
        return find(all, spaced.id()) && find(all, latin1.id()) && find(all, long_title.id());
    }));
    const std::vector<WindowInfo> strict = list_windows(false);
    EXPECT_EQ(find(strict, spaced.id())->title, "a b c");
    EXPECT_EQ(find(strict, latin1.id())->title, "caf\u00e9 ol\u00e9");
    EXPECT_EQ(find(strict, long_title.id())->title, std::string(255, 'x'));
}

TEST(WindowList, TopFirstAndWindowsOfOneProgram) {
    test::ScratchDir dir;
    const std::filesystem::path game = copy_fixture(dir, "Twin.exe");
    TestWindows two({"--title", "Twin", "--count", "2", "--class", "twin.exe,Twin"}, game);
    ASSERT_EQ(two.ids().size(), 2u);
    test::TestConnection x;

    // Keeps only the windows of this one process, so windows of others on the shared display don't
    // disturb the order.
    auto order = [&] {
        std::vector<std::uint32_t> ids;
        for (const WindowInfo& w : list_windows(false)) {
            if (w.pid == two.pid()) ids.push_back(w.hwnd);
        }
        return ids;
    };
    // The order at the start is not known, so the first step may already hold. The second and
    // third each need a real change: with ids 5 and 6 the orders are 5 6, then 6 5, then 5 6.
    for (std::uint32_t top : {two.ids()[0], two.ids()[1], two.ids()[0]}) {
        const std::uint32_t other = top == two.ids()[0] ? two.ids()[1] : two.ids()[0];
        x.activate(top);
        EXPECT_TRUE(test::wait_until([&] {
            return order() == std::vector{top, other};
        })) << "raised "
            << top;
    }

    const std::vector<WindowInfo> strict = list_windows(false);
    // The result has one pid per window, so a process with two windows appears twice. Case is
    // ignored, but the whole name must match: "twin.ex" finds nothing.
    EXPECT_EQ(windows_of_exe(strict, "TWIN.EXE"), (std::vector{two.pid(), two.pid()}));
    EXPECT_EQ(windows_of_exe(strict, "twin.ex"), std::vector<std::uint32_t>{});
    const WindowInfo* first = find(strict, two.ids()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->exe, "Twin.exe");
    EXPECT_EQ(first->path, std::filesystem::canonical(game).string());

    // The class names reach the platform facts.
    const auto facts = list_desktop_windows();
    auto it = std::find_if(facts.begin(), facts.end(),
                           [&](const DesktopWindow& w) { return w.id == two.ids()[1]; });
    ASSERT_NE(it, facts.end());
    // The fixture was given "twin.exe,Twin", instance first and class second, and the two parts
    // arrive separately.
    EXPECT_EQ(it->wm_instance, "twin.exe");
    EXPECT_EQ(it->wm_class, "Twin");
    EXPECT_EQ(it->pid, std::optional(two.pid()));
}

class AppDisplayName : public testing::Test {
   protected:
    void SetUp() override {
        // A variable that was not set is not saved. TearDown therefore unsets both first and then
        // puts back just the saved ones.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
        }
        ::setenv("XDG_DATA_HOME", (dir_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_ / "system").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_DATA_DIRS");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Started before SetUp points the data folders elsewhere: openbox reads its theme
    // from them.
    test::PrivateDesktop desktop_;
    test::ScratchDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AppDisplayName, FromDesktopEntryElseStem) {
    ASSERT_TRUE(desktop_.ready());
    // Exec names env and wine here, not AcmeGame.exe, so the entry can be tied to the program only
    // through StartupWMClass and the class of its window. It also lies in a subfolder, which the
    // search must enter.
    test::write_bytes(dir_ / "system/applications/games/acme-game.desktop",
                      "[Desktop Entry]\nType=Application\nName=Acme Game\nName[ru]=Игра Акме\n"
                      "Exec=env WINEPREFIX=/x wine game\nStartupWMClass=AcmeGame\n");
    test::write_bytes(
        dir_ / "home/applications/tool.desktop",
        "[Desktop Entry]\nType=Application\nName=Tool\nExec=/opt/tool/ToolApp.exe %U\n");
    const std::filesystem::path game = copy_fixture(dir_, "AcmeGame.exe");
    const std::filesystem::path other = copy_fixture(dir_, "OtherApp.exe");
    TestWindows acme({"--title", "Acme", "--class", "AcmeGame.exe,AcmeGame"}, game);
    TestWindows plain({"--title", "Other"}, other);
    // The lookup by WM_CLASS needs the window to be in the list already.
    ASSERT_TRUE(
        test::wait_until([&] { return listed(acme.id(), true) && listed(plain.id(), true); }));

    EXPECT_EQ(app_display_name("acmegame.exe"), "Игра Акме");  // by its window's WM_CLASS
    EXPECT_EQ(app_display_name("OtherApp.exe"), "OtherApp");   // no entry: the stem
    EXPECT_EQ(app_display_name("toolapp.exe"), "Tool");        // no window: Exec's program
    EXPECT_EQ(app_display_name("Missing.exe"), "Missing");
    // This program gets no name at all, not even its stem.
    EXPECT_EQ(app_display_name("Explorer.EXE"), "");

    // Empty name: the program of the active window.
    test::TestConnection x;
    x.activate(acme.id());
    // Activation is a request that the window manager carries out later, so the answer is polled.
    EXPECT_TRUE(test::wait_until([&] { return app_display_name("") == "Игра Акме"; }));
    x.activate(plain.id());
    EXPECT_TRUE(test::wait_until([&] { return app_display_name("") == "OtherApp"; }));
    const std::uint32_t own = x.create_window("Own");
    x.activate(own);
    // Waits for the new active window first; until then the name would still be that of OtherApp.
    // A window of the test's own process gives no name.
    EXPECT_TRUE(test::wait_until([&] { return active_window_id() == own; }));
    EXPECT_EQ(app_display_name(""), "");
}

TEST(WindowListWithoutX, EmptyWithoutDisplay) {
    // Unsets $DISPLAY until the end of the test, then the earlier value returns.
    test::DisplayOverride none(std::nullopt);
    EXPECT_TRUE(list_windows(true).empty());
    EXPECT_TRUE(list_desktop_windows().empty());
    EXPECT_EQ(active_window_id(), std::nullopt);
    EXPECT_EQ(app_display_name(""), "");
    EXPECT_EQ(app_display_name("Game.exe"), "Game");
}

}  // namespace
}  // namespace kestrava
