/*
 * Checks the default media folder in two steps. choose_media_root is first given tables of
 * candidate folders, with no environment involved. Then a child program prints the folder it
 * arrives at for a prepared home folder. That takes a separate process because GLib remembers the
 * user folders once it has looked them up, so changing HOME inside this one might have no effect.
 */
#include "platform/user_dirs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

extern char** environ;

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::write_bytes;

TEST(MediaRoot, ChoosesTheFirstAbsoluteFolder) {
    // Empty and relative candidates are passed over: with "home" as the second, the choice falls
    // to /home/p. The first candidate is already a video folder and gains only Kestrava, while the
    // others gain Videos/Kestrava. /tmp is the last resort.
    const struct {
        MediaRootFacts facts;
        const char* expected;
    } cases[] = {
        {{"/home/u/Видео", "/home/u", "/home/p", "/opt/k"}, "/home/u/Видео/Kestrava"},
        {{"/home/u/Видео/", "/home/u", "/home/p", "/opt/k"}, "/home/u/Видео/Kestrava"},
        {{"", "/home/u", "/home/p", "/opt/k"}, "/home/u/Videos/Kestrava"},
        {{"Видео", "/home/u", "/home/p", "/opt/k"}, "/home/u/Videos/Kestrava"},
        {{"", "", "/home/p", "/opt/k"}, "/home/p/Videos/Kestrava"},
        {{"", "home", "/home/p", "/opt/k"}, "/home/p/Videos/Kestrava"},
        {{"", "", "", "/opt/k"}, "/opt/k/Videos/Kestrava"},
        {{"v", "h", "p", "k"}, "/tmp/Videos/Kestrava"},
        {{"", "", "", ""}, "/tmp/Videos/Kestrava"},
    };
    for (const auto& c : cases) {
        const fs::path root = choose_media_root(c.facts);
        EXPECT_EQ(root, fs::path(c.expected)) << c.facts.xdg_videos << " | " << c.facts.home_env;
        EXPECT_TRUE(root.is_absolute());
    }
}

// Runs the fixture that prints its default media folder with HOME set to `home`
// and no XDG_CONFIG_HOME, so GLib reads <home>/.config/user-dirs.dirs.
std::string media_root_of_child(const fs::path& home) {
    // The build folder: from CTest, else the parent of this test program's folder.
    const char* bin = std::getenv("KESTRAVA_TEST_BIN");
    // An empty variable counts as unset. Otherwise the first parent_path strips the program name
    // and the second its folder.
    const fs::path build = bin != nullptr && *bin != '\0'
                               ? fs::path(bin)
                               : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const std::string program = (build / "fixtures" / "print_media_root").string();
    EXPECT_TRUE(fs::exists(program)) << program;

    std::vector<std::string> env_text;
    // The inherited HOME is left out, since with two entries of that name the child could pick up
    // the old one.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=")) continue;
        env_text.emplace_back(entry);
    }
    env_text.push_back("HOME=" + home.string());
    // Filled only once env_text is complete: these pointers lead into its strings, and further
    // growth could move them.
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    // Both ends close by themselves when the child starts its program. The copy that dup2 makes on
    // descriptor 1 does not inherit the flag and stays open as its output.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    EXPECT_EQ(err, 0);
    std::string text;
    char buffer[4096];
    // End of file arrives only because this process has already closed its own write end. Reading
    // comes before waitpid, as a child facing a full pipe could not exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    // Without a successful spawn, pid names no child to wait for.
    if (err == 0) {
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Drops just the one line end, so that the path compares exactly.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(MediaRoot, ChildFollowsUserDirsFile) {
    ScratchDir home;
    // GLib takes the folder from the file as written: it need not exist yet, and
    // looking it up creates nothing.
    write_bytes(home / ".config" / "user-dirs.dirs",
                "# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Видео\"\n");
    EXPECT_EQ(media_root_of_child(home.path()), (home / "Видео" / "Kestrava").string());
    EXPECT_FALSE(fs::exists(home / "Видео"));
}

TEST(MediaRoot, ChildWithoutUserDirsUsesHomeVideos) {
    ScratchDir home;
    EXPECT_EQ(media_root_of_child(home.path()), (home / "Videos" / "Kestrava").string());
}

}  // namespace
}  // namespace kestrava
