/*
 * Forks and executes the running test program again with a filter for one test and a marker in the
 * environment. The marker tells that test that it is in the copy, where it caps its own address
 * space before going on.
 */
#include "support/no_thread_room.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kestrava::test {

namespace {

constexpr const char* kInCopy = "KESTRAVA_TEST_NO_THREAD_ROOM";

long mapped_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) return std::stol(line.substr(7)) * 1024;
    }
    return -1;
}

}  // namespace

bool in_copy_without_thread_room() {
    if (std::getenv(kInCopy) == nullptr) return false;
    const long used = mapped_bytes();
    const auto limit = static_cast<rlim_t>(used + 4 * 1024 * 1024);
    // Soft and hard limit are both set to the mapped size plus 4 MiB.
    const rlimit rl{limit, limit};
    // An unreadable size shows up as -1 and ends the copy with 100 before any limit is set.
    if (used < 0 || setrlimit(RLIMIT_AS, &rl) != 0) _exit(100);
    return true;
}

int run_in_copy_without_thread_room(const std::string& test_name) {
    const pid_t copy = fork();
    if (copy < 0) return -1;
    if (copy == 0) {
        setenv(kInCopy, "1", 1);
        std::string filter = "--gtest_filter=" + test_name;
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter.data(), nullptr};
        execv(self, argv);
        // Reached only when execv fails.
        _exit(101);
    }
    int status = 0;
    if (waitpid(copy, &status, 0) != copy) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kestrava::test
