/*
 * Checks the desktop entry that starts the program at login: how a program path becomes the Exec
 * value, and how the entry is read, written, removed, repaired and carried over from an earlier
 * name. The tests on files work in a scratch config folder passed in through AutostartPlace, so
 * the user's own entries stay untouched. set_autostart changes the entry on request, while
 * sync_autostart only repairs one that is switched on and names another program. The last test
 * lets gio launch a written entry to check the escaping end to end.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/autostart_entry.h"
#include "platform/process.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

TEST(AutostartExec, EscapesByTheDesktopEntryRules) {
    struct Case {
        std::string path;
        std::string value;
    };
    // Two rounds of escaping apply: quoting puts a backslash before a quote, backtick, dollar or
    // backslash, then the entry's string rules double each backslash. So " becomes \" and then
    // \\", and a single backslash becomes two and then four. A percent sign is doubled, as a lone
    // one starts a field code.
    const Case cases[] = {
        {"/opt/kestrava/kestrava", R"("/opt/kestrava/kestrava" --tray)"},
        {"/opt/k b/kestrava", R"("/opt/k b/kestrava" --tray)"},
        {R"(/a"b)", R"("/a\\"b" --tray)"},
        {"/a`b", R"("/a\\`b" --tray)"},
        {"/a$b", R"("/a\\$b" --tray)"},
        {R"(/a\b)", R"("/a\\\\b" --tray)"},
        {"/a%b", R"("/a%%b" --tray)"},
        {"/home/юзер/kestrava", R"("/home/юзер/kestrava" --tray)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(autostart_exec_value(c.path), c.value) << c.path;
    }
}

TEST(AutostartExec, RefusesPathsThatCannotBeStoredFaithfully) {
    // In turn: a byte that is not UTF-8, three control characters, a NUL (with the length given,
    // as the literal would end there), the suffix Linux adds to the path of a running program
    // whose file was deleted, and an empty path.
    for (const std::string& path :
         {std::string("/a\xff/kestrava"), std::string("/a\nb"), std::string("/a\tb"),
          std::string("/a\x7f"), std::string("/a\0b", 4), std::string("/opt/kestrava (deleted)"),
          std::string()}) {
        EXPECT_EQ(autostart_exec_value(path), std::nullopt) << path;
    }
}

TEST(AutostartExec, EntryText) {
    EXPECT_EQ(autostart_entry_text(R"("/x" --tray)"),
              "[Desktop Entry]\nType=Application\nName=Kestrava\nExec=\"/x\" --tray\n"
              "Terminal=false\n");
}

struct AutostartFixture : ::testing::Test {
    test::ScratchDir scratch;
    AutostartPlace place{scratch / "config", "/opt/kestrava/kestrava"};
    fs::path entry = scratch / "config" / "autostart" / "kestrava.desktop";
    std::string wanted = R"("/opt/kestrava/kestrava" --tray)";

    // exec goes in as it stands, so callers pass it quoted and escaped; extra must end its own
    // lines.
    void write_entry(const fs::path& file, const std::string& exec, const std::string& extra = "") {
        test::write_bytes(
            file, "[Desktop Entry]\nType=Application\nName=Kestrava\nExec=" + exec + "\n" + extra);
    }
    // Sets the file's times back an hour so a rewrite shows.
    void age(const fs::path& file) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // mtime() compares whole seconds, so without this shift a rewrite within the same second
        // would go unnoticed.
        utimbuf times{st.st_atime - 3600, st.st_mtime - 3600};
        ASSERT_EQ(utime(file.c_str(), &times), 0);
    }
    time_t mtime(const fs::path& file) {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
    }
};

TEST_F(AutostartFixture, AbsentEntry) {
    EXPECT_EQ(read_autostart(place), std::nullopt);
    sync_autostart(place);
    // Repairing with no entry must not even create the folder, and switching off what is absent
    // counts as done.
    EXPECT_FALSE(fs::exists(scratch / "config"));
    EXPECT_TRUE(set_autostart(place, false));
}

TEST_F(AutostartFixture, OnWritesAPrivateFolderAndReadableEntry) {
    ASSERT_TRUE(set_autostart(place, true));
    EXPECT_EQ(read_autostart(place), wanted);
    EXPECT_EQ(test::read_bytes(entry), autostart_entry_text(wanted));
    struct stat st {};
    ASSERT_EQ(stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(entry.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((scratch / "config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(set_autostart(place, false));
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(AutostartFixture, WantedEntryIsLeftAlone) {
    ASSERT_TRUE(set_autostart(place, true));
    age(entry);
    const time_t before = mtime(entry);
    sync_autostart(place);
    // Compared by time, since a rewrite with the same text would leave the bytes equal.
    EXPECT_EQ(mtime(entry), before);
}

TEST_F(AutostartFixture, OtherPathOrCaseIsRewritten) {
    for (const std::string& exec : {std::string(R"("/gone/kestrava" --tray)"),
                                    std::string(R"("/OPT/kestrava/kestrava" --tray)")}) {
        write_entry(entry, exec);
        sync_autostart(place);
        EXPECT_EQ(read_autostart(place), wanted) << exec;
    }
}

TEST_F(AutostartFixture, SwitchedOffByTheUserReadsAsOff) {
    // Either key switches the entry off. The repair must keep that choice even though the path is
    // out of date; only an explicit set_autostart with true replaces it.
    for (const std::string& extra :
         {std::string("Hidden=true\n"), std::string("X-GNOME-Autostart-enabled=false\n")}) {
        write_entry(entry, R"("/gone/kestrava" --tray)", extra);
        const std::string before = test::read_bytes(entry);
        EXPECT_EQ(read_autostart(place), std::nullopt) << extra;
        sync_autostart(place);
        EXPECT_EQ(test::read_bytes(entry), before) << extra;
        ASSERT_TRUE(set_autostart(place, true)) << extra;
        EXPECT_EQ(read_autostart(place), wanted) << extra;
    }
}

TEST_F(AutostartFixture, WrongKindsAtTheEntryPath) {
    // A folder where the entry should be.
    fs::create_directories(entry);
    EXPECT_EQ(read_autostart(place), std::nullopt);
    EXPECT_FALSE(set_autostart(place, true));
    // A folder is neither overwritten nor removed, so switching off fails as well.
    EXPECT_FALSE(set_autostart(place, false));
    fs::remove_all(scratch / "config");
    // A regular file where the autostart folder should be.
    test::write_bytes(entry.parent_path(), "not a folder");
    EXPECT_EQ(read_autostart(place), std::nullopt);
    EXPECT_FALSE(set_autostart(place, true));
    // No entry can exist below a regular file, so there is nothing to switch off.
    EXPECT_TRUE(set_autostart(place, false));
}

TEST_F(AutostartFixture, NoCommandMeansNoWriteAndNoRepair) {
    // autostart_exec_value refuses this path, so there is no text to write and nothing to compare
    // an old entry with.
    AutostartPlace replaced{scratch / "config", "/opt/kestrava/kestrava (deleted)"};
    EXPECT_FALSE(set_autostart(replaced, true));
    EXPECT_FALSE(fs::exists(entry));
    write_entry(entry, R"("/gone/kestrava" --tray)");
    const std::string before = test::read_bytes(entry);
    sync_autostart(replaced);
    EXPECT_EQ(test::read_bytes(entry), before);
}

TEST(AutostartPlaceless, WithoutConfigFolder) {
    const AutostartPlace place{std::nullopt, "/opt/kestrava/kestrava"};
    EXPECT_EQ(read_autostart(place), std::nullopt);
    EXPECT_FALSE(set_autostart(place, true));
    EXPECT_TRUE(set_autostart(place, false));
}

TEST_F(AutostartFixture, EarlierNameMigration) {
    const fs::path earlier = entry.parent_path() / "lanternal.desktop";
    struct Case {
        const char* name;
        std::function<void()> make;
        // earlier_left tells whether something still stands at the earlier name; written tells
        // whether the new entry was made, which is also the return value.
        bool earlier_left;
        bool written;
    };
    // A switched-off entry is removed without a successor, so migration does not turn autostart
    // back on; a folder under the earlier name is left alone.
    const Case cases[] = {
        {"absent", [] {}, false, false},
        {"enabled", [&] { write_entry(earlier, R"("/old/lanternal" --tray)"); }, false, true},
        {"hidden", [&] { write_entry(earlier, R"("/old/lanternal" --tray)", "Hidden=true\n"); },
         false, false},
        {"folder", [&] { fs::create_directories(earlier); }, true, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(scratch / "config");
        fs::create_directories(entry.parent_path());
        c.make();
        EXPECT_EQ(migrate_earlier_autostart(place), c.written) << c.name;
        EXPECT_EQ(fs::exists(earlier), c.earlier_left) << c.name;
        // A migrated entry names the current program, not the path in the earlier entry.
        EXPECT_EQ(read_autostart(place), c.written ? std::optional(wanted) : std::nullopt)
            << c.name;
    }
}

// The entry, as a desktop launches it, starts the program with exactly --tray even
// from a folder whose name needs every kind of escape. GLib checks that the program
// exists before it expands "%%" to "%", so the doubled name is made to exist too (a
// link); the program started is the one under the real name.
TEST_F(AutostartFixture, GioLaunchRoundTrip) {
    const fs::path folder = scratch / R"(a "b" $c \d %e)";
    const fs::path stub = folder / "kestrava";
    const fs::path out = scratch / "args.txt";
    // The stub writes to a temporary name and then renames it, so the wait below never reads a
    // half-written file.
    test::write_bytes(stub,
                      "#!/bin/sh\n{ echo \"$0\"; echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; "
                      "done; } > \"$STUB_OUT.tmp\" && mv \"$STUB_OUT.tmp\" \"$STUB_OUT\"\n");
    fs::permissions(stub, fs::perms::owner_all);
    fs::create_directory_symlink(folder, scratch / R"(a "b" $c \d %%e)");
    const AutostartPlace stub_place{scratch / "config", stub.string()};
    ASSERT_TRUE(set_autostart(stub_place, true));

    Command launch{.program = "/usr/bin/gio", .args = {"launch", entry.string()}};
    launch.env = {"STUB_OUT=" + out.string()};
    launch.err = Stdio::Pipe;
    auto child = spawn(launch);
    ASSERT_TRUE(child.has_value()) << child.error();
    const auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->success());
    // gio may return before the program has finished, so its exit status alone does not show that
    // the stub ran.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(test::read_bytes(out), stub.string() + "\n1\n[--tray]\n");
}

}  // namespace
}  // namespace kestrava
