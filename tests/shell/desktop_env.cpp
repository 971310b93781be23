/*
 * Builds the private desktop before the first test and removes it after the last, through a
 * GoogleTest environment registered during static initialisation. Set-up makes two temporary
 * folders, starts the bus, writes a shell script with the desktop entries that make it the default
 * handler, and points the process's environment at them before GIO connects. A launch then runs
 * the script, which leaves its arguments and descriptors in two log files; the functions at the
 * end read, await or delete those. They all share one global object, whose paths stay empty until
 * set-up has filled it.
 */
#include "desktop_env.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "bus_support.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava::test {

namespace fs = std::filesystem;

namespace {

ShellDesktop desktop;

// mkdtemp writes the final name over the X's, so it needs a string it can change. An empty path
// reports failure, which set-up asserts on.
fs::path made_temp_folder(const fs::path& under) {
    std::string pattern = (under / "kestrava-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class ShellDesktopEnvironment : public ::testing::Environment {
   public:
    void SetUp() override {
        desktop.sockets = made_temp_folder("/tmp");
        const char* scratch = std::getenv("KESTRAVA_TEST_SCRATCH");
        desktop.files = made_temp_folder(scratch != nullptr ? scratch : "/tmp");
        ASSERT_FALSE(desktop.sockets.empty());
        ASSERT_FALSE(desktop.files.empty());
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus_->started());
        desktop.bus_address = bus_->address();

        desktop.data_home = desktop.files / "data";
        const fs::path config = desktop.sockets / "config";
        desktop.handler_log = desktop.sockets / "handled.log";
        const fs::path handler = desktop.sockets / "handler.sh";
        // In the script below, $$ still names the main shell inside the subshell, so that shell's
        // descriptors are listed. The list is overwritten at each start, while arguments are
        // appended, one per line.
        desktop.handler_fds = desktop.sockets / "handler-fds.log";
        // The handler first lists the descriptors it was started with (from a
        // subshell, so neither ls's nor the redirection's are in the list), then logs
        // its arguments.
        write_file(handler, "#!/bin/sh\n(ls -l /proc/$$/fd > '" + desktop.handler_fds.string() +
                                "')\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                desktop.handler_log.string() + "'; done\n");
        fs::permissions(handler, fs::perms::owner_all);
        const fs::path apps = desktop.data_home / "applications";
        write_file(apps / "kestrava-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" +
                       handler.string() + " %u\nMimeType=x-scheme-handler/https;\n");
        // %f hands over a local path, where the browser entry's %u hands over an address.
        write_file(apps / "kestrava-test-files.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test files\nExec=" + handler.string() +
                       " %f\nMimeType=inode/directory;video/mp4;\n");
        write_file(config / "mimeapps.list",
                   "[Default Applications]\n"
                   "x-scheme-handler/https=kestrava-test-browser.desktop\n"
                   "inode/directory=kestrava-test-files.desktop\n"
                   "video/mp4=kestrava-test-files.desktop\n");

        // Set before the first GIO call, since GLib remembers the XDG folders once it has looked
        // them up.
        setenv("DBUS_SESSION_BUS_ADDRESS", desktop.bus_address.c_str(), 1);
        setenv("XDG_DATA_HOME", desktop.data_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_DIRS", "/usr/share", 1);
        setenv("XDG_CONFIG_DIRS", (desktop.sockets / "etc").c_str(), 1);
        setenv("XDG_CACHE_HOME", (desktop.sockets / "cache").c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // GIO's shared session connection (it announces launches on it) would end the
        // process when the private bus goes at tear-down.
        GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(shared, nullptr);
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        shared_bus_ = shared;

        desktop.video = desktop.files / "clip.mp4";
        ASSERT_EQ(
            run_program("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                            "-i", "testsrc=duration=1:size=64x64:rate=5", "-c:v",
                                            "mpeg4", desktop.video.string()}),
            0);
    }

    void TearDown() override {
        // The connection is null if set-up stopped early. The bus ends before the folders go, and
        // failures to delete are ignored.
        if (shared_bus_ != nullptr) g_object_unref(shared_bus_);
        bus_.reset();
        std::error_code ignored;
        fs::remove_all(desktop.sockets, ignored);
        fs::remove_all(desktop.files, ignored);
    }

   private:
    std::unique_ptr<PrivateBus> bus_;
    GDBusConnection* shared_bus_ = nullptr;
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ShellDesktopEnvironment);

}  // namespace

const ShellDesktop& shell_desktop() { return desktop; }

std::vector<std::string> handled_targets() {
    std::vector<std::string> lines;
    // A log that doesn't exist yet reads as no lines.
    std::ifstream in(desktop.handler_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void forget_handled_targets() {
    std::error_code ignored;
    fs::remove(desktop.handler_log, ignored);
    fs::remove(desktop.handler_fds, ignored);
}

std::vector<int> handler_descriptors() {
    const fs::path script = desktop.sockets / "handler.sh";
    std::vector<int> fds;
    std::ifstream in(desktop.handler_fds);
    for (std::string line; std::getline(in, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        if (line.substr(arrow + 4) == script.string()) continue;  // the shell reads it
        // In a line ending "3 -> /dev/null" the number stands between the last space before the
        // arrow and the arrow. The "total" line has no arrow and was skipped above.
        const auto name = line.rfind(' ', arrow - 1);
        fds.push_back(std::stoi(line.substr(name + 1, arrow - name - 1)));
    }
    // ls sorts names as text, with 10 before 2.
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::vector<std::string> wait_for_handled_targets(std::size_t count) {
    // After 20 seconds the wait gives up and the lines so far are returned, so callers must check
    // the count.
    wait_until([count] { return handled_targets().size() >= count; }, std::chrono::seconds(20));
    return handled_targets();
}

}  // namespace kestrava::test
