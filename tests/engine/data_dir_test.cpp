/*
 * Checks which folder data_dir picks for the program's data, and which ffmpeg program find_ffmpeg
 * and ffmpeg_in_dir settle on. The data folder tests build a World on disk, pass a config home, a
 * home and the program's folder to data_dir, then compare both the returned path and what the call
 * created, moved or left alone. The ffmpeg tests lay out small scripts in a scratch folder and
 * pass the search path as a plain string. Several tests call data_dir more than once on the same
 * World, so the order of calls matters: later calls see the folders that earlier ones made.
 */
#include "engine/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

// Permission bits of what the path leads to, links followed. A failed stat gives ~0U, which no
// value masked with 07777 can equal, so a missing folder fails a mode check instead of matching by
// chance.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ~0U;
    return st.st_mode & 07777;
}

// A scratch world: the program's folder and a home, both empty.
struct World {
    // Must stay the first member: exe, home and config are built from it in declaration order.
    ScratchDir dir;
    fs::path exe = dir / "opt" / "kestrava";
    fs::path home = dir / "home";
    // Only a path. The constructor does not create it, so a test can tell whether data_dir did.
    fs::path config = home / ".config";

    World() {
        fs::create_directories(exe);
        fs::create_directories(home);
    }
    // Leaves the config home unset, so data_dir has to derive it from the home, as home/.config.
    DataDirInputs inputs() const { return {std::nullopt, home.string(), exe}; }
};

TEST(DataDir, WithoutUsableConfigHomeUsesProgramFolder) {
    World w;
    // No pair offers an absolute folder: the values are unset, empty or relative. An empty string
    // has to count as unset, and a relative config home must not be rescued by a relative home.
    const struct {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"", ""},
        {"cfg", std::nullopt},        {std::nullopt, "relative-home"},
        {"cfg", "relative-home"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data_dir({c.xdg, c.home, w.exe}), w.exe);
        // A relative name would be resolved against the test's current folder, so a folder created
        // by mistake would turn up here.
        EXPECT_FALSE(fs::exists("cfg"));
        EXPECT_FALSE(fs::exists("relative-home"));
    }
    // All rows share one World, so this single check after the loop shows that no row left
    // anything in the program's folder.
    EXPECT_TRUE(fs::is_empty(w.exe));
}

TEST(DataDir, CreatesPrivateFolderUnderConfigHome) {
    World w;
    // $HOME/.config, both created 0700.
    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    EXPECT_TRUE(fs::is_directory(w.config / "Kestrava"));
    EXPECT_EQ(mode_of(w.config / "Kestrava"), 0700U);
    EXPECT_EQ(mode_of(w.config), 0700U);

    // An absolute XDG_CONFIG_HOME wins; a relative one is ignored.
    const fs::path xdg = w.dir / "xdg" / "deep";
    // Neither "xdg" nor "deep" exists yet, so the call has to create the missing parents as well
    // as the data folder.
    EXPECT_EQ(data_dir({xdg.string(), w.home.string(), w.exe}), xdg / "Kestrava");
    EXPECT_TRUE(fs::is_directory(xdg / "Kestrava"));
    // A relative config home falls through to the home, not straight to the program's folder. The
    // folder already exists from the first call and is simply returned again.
    EXPECT_EQ(data_dir({"xdg-rel", w.home.string(), w.exe}), w.config / "Kestrava");
    EXPECT_FALSE(fs::exists("xdg-rel"));
    EXPECT_TRUE(fs::is_empty(w.exe));
}

TEST(DataDir, ExistingFolderLosesGroupAndOtherBits) {
    World w;
    // The file gives the folder content before data_dir sees it, so the last check can show that
    // tightening the mode does not recreate the folder.
    write_bytes(w.config / "Kestrava" / "config.json", "{}");
    ::chmod((w.config / "Kestrava").c_str(), 0775);
    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    // 0775 becomes 0700: the owner's bits stay, while those of group and others go.
    EXPECT_EQ(mode_of(w.config / "Kestrava"), 0700U);
    EXPECT_EQ(read_bytes(w.config / "Kestrava" / "config.json"), "{}");
}

// An entry named "portable" in the program's folder turns that folder into the data folder,
// whatever kind of entry it is, as long as it leads to something that exists.
TEST(DataDir, PortableEntryKeepsEverythingBesideTheProgram) {
    const struct {
        const char* name;
        void (*make)(const fs::path& marker);
    } cases[] = {
        {"empty file", [](const fs::path& m) { write_bytes(m, ""); }},
        {"folder", [](const fs::path& m) { fs::create_directory(m); }},
        {"link to a file",
         [](const fs::path& m) {
             // The link target "real" is relative, so it is resolved from the folder that holds
             // the link, which is where this file is written.
             write_bytes(m.parent_path() / "real", "");
             fs::create_symlink("real", m);
         }},
    };
    // A new World for every row keeps one row's marker from making the next row portable.
    for (const auto& c : cases) {
        World w;
        ::chmod(w.exe.c_str(), 0755);
        c.make(w.exe / "portable");
        EXPECT_EQ(data_dir(w.inputs()), w.exe) << c.name;
        // The usable home must stay untouched: the portable choice has to be made before anything
        // is created below it.
        EXPECT_FALSE(fs::exists(w.config)) << c.name;
        // The program's folder keeps its 0755, unlike a data folder under the config home, which
        // is narrowed to 0700.
        EXPECT_EQ(mode_of(w.exe), 0755U) << c.name;
    }
}

TEST(DataDir, DanglingPortableLinkIsNotPortable) {
    World w;
    // The link is there as a directory entry but leads nowhere, so a check that follows links
    // finds nothing and the usual folder is used.
    fs::create_symlink("no-such-entry", w.exe / "portable");
    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    EXPECT_TRUE(fs::is_directory(w.config / "Kestrava"));
}

// With only the earlier folder present, its content must end up under the new name and the earlier
// name must be gone. The mode is narrowed on this path too, from 0755 to 0700.
TEST(DataDir, TakesOverTheEarlierFolder) {
    World w;
    write_bytes(w.config / "Lanternal" / "config.json", "{\"fps\":60}");
    write_bytes(w.config / "Lanternal" / "youtube_videos.json", "[]");
    ::chmod((w.config / "Lanternal").c_str(), 0755);

    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    EXPECT_FALSE(fs::exists(w.config / "Lanternal"));
    EXPECT_EQ(read_bytes(w.config / "Kestrava" / "config.json"), "{\"fps\":60}");
    EXPECT_EQ(read_bytes(w.config / "Kestrava" / "youtube_videos.json"), "[]");
    EXPECT_EQ(mode_of(w.config / "Kestrava"), 0700U);

    // A later start finds the new folder and leaves it be.
    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    EXPECT_EQ(read_bytes(w.config / "Kestrava" / "config.json"), "{\"fps\":60}");
}

// Once the new folder exists, the earlier one is neither merged into it nor removed. Different
// contents in the two files would reveal a copy in either direction.
TEST(DataDir, BothFoldersStay) {
    World w;
    write_bytes(w.config / "Lanternal" / "config.json", "old");
    write_bytes(w.config / "Kestrava" / "config.json", "new");
    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    EXPECT_EQ(read_bytes(w.config / "Lanternal" / "config.json"), "old");
    EXPECT_EQ(read_bytes(w.config / "Kestrava" / "config.json"), "new");
}

// Only a folder is taken over. A plain file of that name stays as it is, and the new folder starts
// out empty.
TEST(DataDir, EarlierNameAsAFileIsLeftAlone) {
    World w;
    write_bytes(w.config / "Lanternal", "not a folder");
    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    EXPECT_TRUE(fs::is_empty(w.config / "Kestrava"));
    EXPECT_EQ(read_bytes(w.config / "Lanternal"), "not a folder");
}

TEST(DataDir, EarlierNameAsALinkToAFolderIsTakenOver) {
    World w;
    write_bytes(w.dir / "elsewhere" / "config.json", "{}");
    fs::create_directories(w.config);
    fs::create_symlink(w.dir / "elsewhere", w.config / "Lanternal");
    EXPECT_EQ(data_dir(w.inputs()), w.config / "Kestrava");
    // symlink_status looks at the link itself. A plain exists would follow it and could also
    // report false for a link that was still there but dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.config / "Lanternal")));
    EXPECT_EQ(read_bytes(w.config / "Kestrava" / "config.json"), "{}");
}

TEST(DataDir, UnusableConfigHomeFallsBackToProgramFolder) {
    World w;
    // A regular file used as a parent folder makes creating anything below it fail, even for a
    // user with full rights, which a mode change would not guarantee.
    write_bytes(w.dir / "file", "x");
    // Config home below a regular file.
    EXPECT_EQ(data_dir({(w.dir / "file" / "cfg").string(), std::nullopt, w.exe}), w.exe);
    // The data folder's name taken by a file, or by a dangling link.
    write_bytes(w.config / "Kestrava", "x");
    EXPECT_EQ(data_dir(w.inputs()), w.exe);
    const fs::path other = w.dir / "other";
    fs::create_directories(other);
    // The name is taken although exists, which follows the link, would say it is free.
    fs::create_symlink("missing", other / "Kestrava");
    write_bytes(other / "Lanternal" / "a", "a");
    EXPECT_EQ(data_dir({other.string(), std::nullopt, w.exe}), w.exe);
    // The earlier folder must stay where it was when the new name is taken, even though it would
    // otherwise be taken over.
    EXPECT_EQ(read_bytes(other / "Lanternal" / "a"), "a");
    EXPECT_TRUE(fs::is_empty(w.exe));
}

// FFmpeg lookup.

void make_program(const fs::path& path, fs::perms perms = fs::perms::owner_all) {
    write_bytes(path, "#!/bin/sh\n");
    // The mode decides whether the file counts as a program, so callers pass one without execute
    // bits to get a file that must be skipped.
    fs::permissions(path, perms);
}

// Switches the current folder for one scope. The member initializer stores the old folder before
// the constructor body changes it, and the destructor goes back. The current folder belongs to the
// whole process, so without the return later tests would run in the wrong place. Declare it after
// the ScratchDir it points into: it is then destroyed first, and the process has left that folder
// before the ScratchDir goes.
struct CurrentFolder {
    fs::path saved = fs::current_path();
    explicit CurrentFolder(const fs::path& to) { fs::current_path(to); }
    ~CurrentFolder() { fs::current_path(saved); }
};

TEST(FindFfmpeg, BesideTheProgramWins) {
    ScratchDir dir;
    make_program(dir / "exe" / "ffmpeg");
    make_program(dir / "bin" / "ffmpeg");
    const std::string path = (dir / "bin").string();
    EXPECT_EQ(find_ffmpeg(dir / "exe", path), dir / "exe" / "ffmpeg");
    // The folder "none" does not exist, so the search moves on to the path string.
    EXPECT_EQ(find_ffmpeg(dir / "none", path), dir / "bin" / "ffmpeg");
    EXPECT_EQ(ffmpeg_in_dir(dir / "exe"), dir / "exe" / "ffmpeg");
    EXPECT_EQ(ffmpeg_in_dir(dir / "none"), std::nullopt);
}

TEST(FindFfmpeg, PiecesAreTrimmedOfBlanksThenQuotes) {
    ScratchDir dir;
    make_program(dir / "ff" / "ffmpeg");
    const std::string folder = (dir / "ff").string();
    // Outer blanks go first, then any number of quotes at either end, which need not be balanced:
    // two spaces, a quote, the folder, a quote and two spaces leave just the folder, and so does
    // the folder followed by three quotes.
    for (const std::string& piece : {"  \"" + folder + "\"  ", "\t\"\"" + folder + "\"\"\t",
                                     "\"" + folder + "/\"", folder + "\"\"\""}) {
        const auto found = find_ffmpeg(dir / "exe", "/nonexistent:" + piece + ":/usr/none");
        ASSERT_TRUE(found) << piece;
        // One piece ends in a slash, so the result may be spelled differently from the expected
        // path. Canonical paths compare the file, not the spelling.
        EXPECT_EQ(fs::canonical(*found), fs::canonical(dir / "ff" / "ffmpeg")) << piece;
    }
    // A blank inside quotes is part of the name, not trimmed.
    EXPECT_EQ(find_ffmpeg(dir / "exe", "\" " + folder + "\""), std::nullopt);
}

TEST(FindFfmpeg, SkipsWhatIsNoExecutableFile) {
    ScratchDir dir;
    fs::create_directories(dir / "a" / "ffmpeg");  // a folder
    // Readable and writable but without an execute bit, so the name alone is not enough.
    make_program(dir / "b" / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir / "c");
    fs::create_symlink(dir / "nowhere", dir / "c" / "ffmpeg");  // dangling link
    make_program(dir / "real" / "ffmpeg-5.1");
    fs::create_directories(dir / "d");
    fs::create_symlink(dir / "real" / "ffmpeg-5.1", dir / "d" / "ffmpeg");  // link: followed

    const std::string path = (dir / "a").string() + ":" + (dir / "b").string() + ":" +
                             (dir / "c").string() + ":" + (dir / "d").string();
    // The first three folders are passed over and the fourth matches. The result is the link's own
    // path, not the "ffmpeg-5.1" it leads to.
    EXPECT_EQ(find_ffmpeg(dir / "exe", path), dir / "d" / "ffmpeg");
    // Nothing executable at all.
    EXPECT_EQ(find_ffmpeg(dir / "a", (dir / "b").string()), std::nullopt);
}

TEST(FindFfmpeg, NeverRunsAProgramFromTheCurrentFolder) {
    ScratchDir dir;
    make_program(dir / "downloads" / "ffmpeg");
    make_program(dir / "downloads" / "bin" / "ffmpeg");
    // From here on, an empty piece, "." or "bin" would reach a real, runnable ffmpeg if it were
    // resolved against the current folder, so a wrong lookup cannot go unnoticed.
    CurrentFolder here(dir / "downloads");
    // By shell convention an empty piece of PATH means the current folder; here it must be
    // skipped. The quoted blank piece becomes empty only after trimming, and "bin" in quotes
    // becomes relative only then, so the check has to come after the trimming.
    for (const char* path : {"", ":", "::", "/nonexistent:", ":/nonexistent", ".", "./", "bin",
                             "  \"\"  ", "\"bin\"", "/nonexistent::/none"})
        EXPECT_EQ(find_ffmpeg(dir / "exe", path), std::nullopt) << '"' << path << '"';
    // An unknown program folder is no licence either.
    EXPECT_EQ(find_ffmpeg("", ""), std::nullopt);
    EXPECT_EQ(ffmpeg_in_dir(""), std::nullopt);
    EXPECT_EQ(ffmpeg_in_dir("."), std::nullopt);
}

}  // namespace
}  // namespace kestrava
