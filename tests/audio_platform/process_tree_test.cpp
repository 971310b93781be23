// Parent links from /proc: the parent field after the last ")", and the walk up
// the tree with real processes.
#include "platform/process_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrava {
namespace {

TEST(ProcStat, ParentFollowsTheLastParenthesis) {
    struct Case {
        const char* stat;
        std::optional<pid_t> parent;
    };
    const Case cases[] = {
        {"123 (a b) S 45 123 123 0 -1", 45},
        {"124 (x) y) R 46 124 124 0 -1", 46},
        {"125 ()) (() S 7 1 1", 7},
        {"126 (cut) S 4", std::nullopt},  // truncated inside the parent field
        {"127 (cut) S", std::nullopt},
        {"128 (no close S 9 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parent_from_stat(c.stat), c.parent) << c.stat;
}

TEST(ProcessTree, AGrandchildIsOursTheParentIsNot) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            pause();
            _exit(0);
        }
        (void)!write(fds[1], &grandchild, sizeof grandchild);
        pause();
        _exit(0);
    }
    pid_t grandchild = -1;
    ASSERT_EQ(read(fds[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    close(fds[0]);
    close(fds[1]);

    EXPECT_TRUE(is_same_or_descendant(grandchild, getpid()));
    EXPECT_TRUE(is_same_or_descendant(grandchild, child));
    EXPECT_TRUE(is_same_or_descendant(getpid(), getpid()));
    EXPECT_FALSE(is_same_or_descendant(getppid(), getpid()));
    EXPECT_FALSE(is_same_or_descendant(child, grandchild));

    kill(grandchild, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The grandchild is gone (or a zombie of init soon): never ours once vanished.
    EXPECT_FALSE(is_same_or_descendant(999999999, getpid()));
}

}  // namespace
}  // namespace kestrava
