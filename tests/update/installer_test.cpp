/*
 * Starts a shell script as the installer through a small helper program, so that the starting
 * program can really end while the script still runs. The script reports through a marker file,
 * which the test polls for and reads line by line. A second test covers paths that cannot be run.
 */
#include "update/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Writes, a second after it starts: its argument count, its arguments, its session id
// and its pid, one a line.
constexpr std::string_view kInstaller = R"(#!/bin/sh
sleep 1
{
    echo "$#"
    for a in "$@"; do echo "$a"; done
    cut -d' ' -f6 /proc/$$/stat
    echo $$
} > "$MARKER.new"
mv "$MARKER.new" "$MARKER"
)";

TEST(RunInstaller, InstallerOutlivesTheProgramInASessionOfItsOwn) {
    test::ScratchDir scratch;
    const fs::path installer = scratch / "Kestrava-Setup-1.1.0.run";
    test::write_bytes(installer, kInstaller);
    fs::permissions(installer, fs::perms::owner_all);
    const fs::path marker = scratch / "marker";

    Command command;
    command.program =
        fs::path(std::getenv("KESTRAVA_TEST_BIN")) / "fixtures" / "run_installer_then_exit";
    command.args = {installer.native()};
    // The marker's path travels in the environment, because the script's arguments are themselves
    // under test.
    command.env = {"MARKER=" + marker.native()};
    auto program = spawn(command);
    ASSERT_TRUE(program) << program.error();
    const auto ended = program->wait();
    ASSERT_TRUE(ended && ended->success());
    EXPECT_FALSE(fs::exists(marker));  // the program ended first

    // Waits up to 10 s (200 times 50 ms). The script renames a finished file into place, so a
    // marker that exists is complete.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = test::read_bytes(marker);
    ASSERT_FALSE(text.empty()) << "the installer did not finish";
    std::istringstream lines(text);
    std::string count, argument, session, pid;
    std::getline(lines, count);
    std::getline(lines, argument);
    std::getline(lines, session);
    std::getline(lines, pid);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, "--silent");
    // Field 6 of /proc/PID/stat is the session id; it equals the pid only for a session's leader.
    EXPECT_EQ(session, pid);
}

TEST(RunInstaller, MissingFileReturnsQuietly) {
    test::ScratchDir scratch;
    // Nothing is returned to check: the test passes if neither call throws or crashes.
    run_installer(scratch / "Kestrava-Setup-9.run");
    run_installer(scratch.path());  // a folder is not an installer either
}

}  // namespace
}  // namespace kestrava
