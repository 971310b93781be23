/*
 * Covers the path from the text of a .desktop file to the application name shown for a process.
 * The first tests take the pure steps one by one: parsing an entry, reducing an Exec line to its
 * program name, matching an entry against a process, and building the folder list from environment
 * values. The last test joins them on real folders, where the order of the folders and the entry
 * ids decide which of several fitting entries wins.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop_entry_search.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

std::string entry(const std::string& body) { return "[Desktop Entry]\n" + body; }

TEST(DesktopEntry, Parse) {
    struct Row {
        std::string text;
        std::optional<std::string> name;
    };
    // The Russian name wins over the plain one, while a German one is passed over. An expected
    // nullopt means the whole entry is rejected: hidden, of another type, without a Type or Name,
    // or without the [Desktop Entry] group.
    const std::vector<Row> rows{
        {entry("Type=Application\nName=Game\nName[ru]=Игра\n"), "Игра"},
        {entry("Type=Application\nName=Game\nName[de]=Spiel\n"), "Game"},
        {entry("Type=Application\nName=Game\nHidden=true\n"), std::nullopt},
        {entry("Type=Application\nName=Game\nHidden=false\n"), "Game"},
        {entry("Type=Link\nName=Site\nURL=https://x\n"), std::nullopt},
        {entry("Name=No type\n"), std::nullopt},
        {entry("Type=Application\n"), std::nullopt},
        {"[Other Group]\nType=Application\nName=Game\n", std::nullopt},
        {"not a key file", std::nullopt},
    };
    for (const Row& r : rows) {
        const std::optional<DesktopEntry> parsed = parse_desktop_entry(r.text);
        // A rejected entry becomes nullopt here, so one comparison covers both the rejection and
        // the chosen name.
        EXPECT_EQ(parsed ? std::optional(parsed->name) : std::nullopt, r.name) << r.text;
    }
    // The quotes keep the space inside the program path, the folder is cut off and the %U argument
    // is dropped, which leaves "run game".
    const std::optional<DesktopEntry> full =
        parse_desktop_entry(entry("Type=Application\nName=Game\nExec=\"/opt/My Game/run game\" %U\n"
                                  "StartupWMClass=game.exe\n"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->exec_base, "run game");
    EXPECT_EQ(full->startup_wm_class, "game.exe");
}

TEST(DesktopEntry, ExecProgram) {
    struct Row {
        std::string exec;
        std::string base;
    };
    // A leading env and NAME=value words are skipped before the program is taken, so env alone
    // leaves nothing. "=odd" has no variable name before its sign and therefore counts as the
    // program. With an unbalanced quote the line is split at the space and the quote stays in the
    // result.
    const std::vector<Row> rows{
        {"game", "game"},
        {"/usr/games/game --fullscreen %f", "game"},
        {"env FOO=1 game", "game"},
        {"/usr/bin/env FOO=1 BAR_2=x /opt/g/Game.exe", "Game.exe"},
        {"FOO=1 game", "game"},
        {"env", ""},
        {"", ""},
        {"=odd game", "=odd"},
        {"'quoted name' arg", "quoted name"},
        {"\"unbalanced quote", "\"unbalanced"},
    };
    for (const Row& r : rows) EXPECT_EQ(exec_program_base(r.exec), r.base) << r.exec;
}

TEST(DesktopEntry, Match) {
    const DesktopEntry by_class{"Game", "GameClass", "launcher"};
    const DesktopEntry by_exec{"Game", "", "Game.exe"};
    struct Row {
        const DesktopEntry* entry;
        std::string exe, instance, cls;
        bool matches;
    };
    // Letter case is ignored throughout. The window class may equal either the instance or the
    // class, and the executable must equal the whole Exec name, so "game" does not match
    // "Game.exe". An empty executable matches nothing.
    const std::vector<Row> rows{
        {&by_class, "x", "gameclass", "", true},
        {&by_class, "x", "", "GAMECLASS", true},
        {&by_class, "x", "other", "Other", false},
        {&by_class, "LAUNCHER", "", "", true},
        {&by_exec, "game.EXE", "", "", true},
        {&by_exec, "game", "", "", false},
        {&by_exec, "", "", "", false},
        {&by_exec, "x", "", "", false},  // an empty StartupWMClass matches no empty class
    };
    for (const Row& r : rows) {
        EXPECT_EQ(desktop_entry_matches(*r.entry, r.exe, r.instance, r.cls), r.matches)
            << r.entry->startup_wm_class << "/" << r.entry->exec_base << " vs " << r.exe << " "
            << r.instance << " " << r.cls;
    }
}

TEST(DesktopEntry, ApplicationDirs) {
    using Dirs = std::vector<std::filesystem::path>;
    // The arguments are the user data folder, the home folder and the colon-separated system list.
    // An empty first one falls back to .local/share under home, an empty list to the two /usr
    // folders.
    EXPECT_EQ(application_dirs_from("", "/home/u", ""),
              (Dirs{"/home/u/.local/share/applications", "/usr/local/share/applications",
                    "/usr/share/applications"}));
    // Relative and empty list elements are dropped, and the slash at the end of /b/ does not
    // double.
    EXPECT_EQ(application_dirs_from("/data", "/home/u", "/a:rel::/b/"),
              (Dirs{"/data/applications", "/a/applications", "/b/applications"}));
    EXPECT_EQ(application_dirs_from("relative", "/home/u", "/a"),
              (Dirs{"/home/u/.local/share/applications", "/a/applications"}));
    // With neither a data folder nor a home there is no user folder at all.
    EXPECT_EQ(application_dirs_from("", "", "/a"), (Dirs{"/a/applications"}));
}

TEST(DesktopEntry, SearchOrderSubfoldersAndShadowing) {
    test::ScratchDir dir;
    const auto user = dir / "user";
    const auto sys = dir / "system";
    auto app = [](const std::string& name, const std::string& more) {
        return entry("Type=Application\nName=" + name + "\n" + more);
    };
    // The user's entry hides the system's entry of the same id.
    test::write_bytes(user / "hidden.desktop", app("Hidden", "Hidden=true\n"));
    test::write_bytes(sys / "hidden.desktop", app("System hidden", "Exec=hid\n"));
    // Subfolders: "vendor/sub.desktop" has the id "vendor-sub.desktop".
    test::write_bytes(sys / "vendor/sub.desktop", app("From subfolder", "Exec=/opt/sub\n"));
    test::write_bytes(user / "vendor-sub.desktop", app("User override", "Exec=sub\n"));
    // Earlier folders win.
    test::write_bytes(user / "a.desktop", app("User game", "StartupWMClass=Game\n"));
    // This id differs from a.desktop, so nothing is shadowed and the folder order alone picks the
    // user's game.
    test::write_bytes(sys / "a2.desktop", app("System game", "StartupWMClass=Game\n"));
    test::write_bytes(sys / "deep/er/tool.desktop", app("Tool", "Exec=env A=1 tool\n"));
    // Unreadable text must be passed over without ending the search.
    test::write_bytes(sys / "broken.desktop", "\xff\xfe garbage");
    test::write_bytes(sys / "not-an-entry.txt", app("Text file", "Exec=txt\n"));
    // A folder may carry the .desktop suffix too and must not be taken for an entry.
    std::filesystem::create_directories(sys / "folder.desktop");

    // The missing folder stands in the middle so that the search has to go on past it to reach the
    // system entries.
    const std::vector<std::filesystem::path> dirs{user, dir / "missing", sys};
    EXPECT_EQ(find_desktop_entry_name_in(dirs, "hid", "", ""), std::nullopt);
    EXPECT_EQ(find_desktop_entry_name_in(dirs, "sub", "", ""), "User override");
    EXPECT_EQ(find_desktop_entry_name_in(dirs, "x", "game", ""), "User game");
    EXPECT_EQ(find_desktop_entry_name_in(dirs, "TOOL", "", ""), "Tool");
    EXPECT_EQ(find_desktop_entry_name_in(dirs, "txt", "", ""), std::nullopt);
    EXPECT_EQ(find_desktop_entry_name_in(dirs, "nothing", "", ""), std::nullopt);
}

}  // namespace
}  // namespace kestrava
