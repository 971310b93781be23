/*
 * Checks that show_toast keeps returning within 200 ms when the X side is absent, silent or
 * killed, and that a process with no room for a thread stack lives through it. The tests that use
 * a broken display point DISPLAY at it, then make one burst of calls, pause, and make another, so
 * the later calls meet whatever the earlier failure left behind. DISPLAY belongs to the whole
 * process, so a test must set or clear it before its first toast instead of relying on the test
 * before it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "notify/notify.h"
#include "x_server.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

// show_toast returns at once, whatever the X side does.
void expect_quick_toasts(int count) {
    // The limit holds for a single call, not for the burst. Kinds alternate, so a count of 3 sends
    // Success, Error, Success, and EXPECT lets the rest go out after a slow one.
    for (int i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        show_toast(i % 2 ? ToastKind::Error : ToastKind::Success, "Быстро\nвозвращается");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << "call " << i;
    }
}

TEST(ToastFaultTest, NoDisplayVariable) {
    unsetenv("DISPLAY");
    expect_quick_toasts(3);
    // Gives the background work time to run into the missing display, so the next two calls start
    // after that failure and not beside it.
    std::this_thread::sleep_for(300ms);
    expect_quick_toasts(2);
    std::this_thread::sleep_for(300ms);
}

TEST(ToastFaultTest, DisplayWithoutAServer) {
    // A display number nobody uses: no lock file, so no server.
    int number = 4000 + getpid() % 1000;
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    expect_quick_toasts(3);
    std::this_thread::sleep_for(300ms);
    expect_quick_toasts(2);
    std::this_thread::sleep_for(300ms);
}

TEST(ToastFaultTest, ServerSocketThatNeverAnswers) {
    // Claim a display number with a lock file, so no Xvfb takes it meanwhile, and
    // listen on its socket without ever accepting.
    int number = 5000 + getpid() % 1000;
    std::string lock;
    int lock_fd = -1;
    for (;; ++number) {
        lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // O_EXCL makes the test and the claim one step: open fails if the file exists, and the
        // loop moves to the next number. Two processes cannot both win the same one.
        lock_fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (lock_fd >= 0) break;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    ASSERT_EQ(write(lock_fd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
    close(lock_fd);
    std::filesystem::create_directories("/tmp/.X11-unix");
    std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // bind fails if the path already exists, so a socket file left by an earlier run has to go
    // first.
    unlink(path.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // For a listening Unix socket the kernel completes connections into the backlog without an
    // accept. A client therefore connects, then waits for a setup reply that does not come,
    // instead of being refused at once.
    ASSERT_EQ(listen(listener, 16), 0);
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);

    expect_quick_toasts(3);
    std::this_thread::sleep_for(300ms);
    expect_quick_toasts(5);  // the toast thread is stuck connecting; callers are not

    unlink(path.c_str());
    unlink(lock.c_str());
    // The listener stays open: the thread stays blocked until the process ends.
}

TEST(ToastFaultTest, ServerKilledMidToastThenAnother) {
    auto first = std::make_unique<XServer>();
    {
        // The inner scope closes the probe's connection while the first server is still alive.
        Probe probe;
        show_toast(ToastKind::Error, "Первый сервер");
        ASSERT_TRUE(wait_until([&] { return probe.toasts().size() == 1; }, 5s));
    }
    first->kill_now();
    expect_quick_toasts(2);  // while the connection is dying
    std::this_thread::sleep_for(200ms);

    // Probe connects to the display named in DISPLAY, so the new server has to be up first.
    // Leaving the test destroys them in reverse, client before server.
    XServer second;
    Probe probe;
    show_toast(ToastKind::Success, "Второй сервер");
    // Passes only if the toast reached the second server, which takes a new connection in place of
    // the dead one.
    EXPECT_TRUE(wait_until(
        [&] {
            auto toasts = probe.toasts();
            return toasts.size() == 1 && toasts[0].viewable;
        },
        5s));
}

TEST(ToastFaultTest, NoThreadCanBeStarted) {
    unsetenv("DISPLAY");
    char log_path[] = "/tmp/kestrava-toast-rlimit-XXXXXX";
    int log_fd = mkstemp(log_path);
    ASSERT_GE(log_fd, 0);
    // The limit set below cannot be raised again by an ordinary process, so it is confined to a
    // child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(log_fd, 2);
        // Just above the current address space: no thread stack fits.
        std::ifstream status("/proc/self/status");
        std::string line;
        unsigned long long vm_kb = 0;
        while (std::getline(status, line)) {
            // For a line such as "VmSize:   204800 kB", stoull skips the blanks and stops before
            // the unit, giving 204800.
            if (line.rfind("VmSize:", 0) == 0) vm_kb = std::stoull(line.substr(7));
        }
        rlimit limit{};
        // VmSize counts kB and the limit counts bytes: 204800 kB plus 1024 kB of slack becomes
        // 210763776 bytes.
        limit.rlim_cur = limit.rlim_max = (vm_kb + 1024) * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        show_toast(ToastKind::Error, "Без потока");
        show_toast(ToastKind::Success, "И снова без потока");
        // _exit skips the exit handlers and static destructors copied from the parent, and keeps
        // the child from running on into the rest of the test.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exception escaping show_toast would abort the child, which shows up here as a signal and
    // not as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(log_fd);
    std::ifstream log(log_path);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    unlink(log_path);
    EXPECT_NE(text.find("no toast thread"), std::string::npos) << text;
}

}  // namespace
}  // namespace kestrava::test
