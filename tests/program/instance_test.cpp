#include "platform/instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/scratch.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

UniqueFd connect_to(const fs::path& socket_path) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

bool wait_for(const std::atomic<int>& count, int value, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (count.load() < value && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    return count.load() >= value;
}

TEST(InstanceFolder, RuntimeFolderIsPrivate) {
    test::ScratchDir scratch;
    const auto folder = runtime_instance_folder(scratch.path().string());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, scratch / "kestrava");
    struct stat st {};
    ASSERT_EQ(lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceFolder, UnusableRuntimeFoldersFallBackToTheDataFolder) {
    test::ScratchDir scratch;
    const fs::path data = scratch / "data";
    fs::create_directories(data);
    // A regular file as the runtime folder, a link or an open folder where ours
    // should be, and a relative or missing value.
    test::write_bytes(scratch / "runtime-file", "x");
    fs::create_directories(scratch / "open" / "kestrava");
    fs::permissions(scratch / "open" / "kestrava", fs::perms::all);
    fs::create_directories(scratch / "linked");
    fs::create_directories(scratch / "elsewhere");
    fs::permissions(scratch / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(scratch / "elsewhere", scratch / "linked" / "kestrava");
    int data_calls = 0;
    const auto data_folder = [&] {
        ++data_calls;
        return data;
    };
    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>((scratch / "runtime-file").string()),
          std::optional<std::string>((scratch / "open").string()),
          std::optional<std::string>((scratch / "linked").string()),
          std::optional<std::string>("relative/run"), std::optional<std::string>()}) {
        const auto folder = instance_folder(runtime, data_folder);
        EXPECT_EQ(folder, data) << runtime.value_or("(unset)");
    }
    EXPECT_EQ(data_calls, 5);
    // With a good runtime folder the data folder is never looked at.
    EXPECT_EQ(instance_folder(scratch.path().string(), data_folder), scratch / "kestrava");
    EXPECT_EQ(data_calls, 5);
    EXPECT_EQ(instance_folder(std::nullopt, [&] { return scratch / "missing"; }), std::nullopt);
}

TEST(InstanceClaim, FirstThenSecondThenFirstAgain) {
    test::ScratchDir scratch;
    InstanceClaim first = claim_instance(scratch.path());
    ASSERT_EQ(first.role, InstanceRole::First) << first.problem;
    EXPECT_NE(fcntl(first.lock.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(claim_instance(scratch.path()).role, InstanceRole::Second);
    first.lock.reset();
    EXPECT_EQ(claim_instance(scratch.path()).role, InstanceRole::First);
}

TEST(InstanceClaim, UnguardedWithoutFolderOrLockFile) {
    test::ScratchDir scratch;
    EXPECT_EQ(claim_instance(std::nullopt).role, InstanceRole::Unguarded);
    fs::create_directories(scratch / "instance.lock");
    const InstanceClaim claim = claim_instance(scratch.path());
    EXPECT_EQ(claim.role, InstanceRole::Unguarded);
    EXPECT_FALSE(claim.problem.empty());
    // A link at the lock's place is not followed.
    test::ScratchDir other;
    fs::create_symlink(other / "target", other / "instance.lock");
    EXPECT_EQ(claim_instance(other.path()).role, InstanceRole::Unguarded);
    EXPECT_FALSE(fs::exists(other / "target"));
}

TEST(InstanceMessage, OnlyTheExactWord) {
    EXPECT_TRUE(is_show_message("show"));
    EXPECT_TRUE(is_show_message("show\n"));
    for (const std::string_view other : {"SHOW", "show\nshow", "show\n\n", "sho", "", " show"}) {
        EXPECT_FALSE(is_show_message(other)) << other;
    }
}

struct ListenerFixture : ::testing::Test {
    test::SocketDir scratch;
    std::atomic<int> shows{0};
    std::unique_ptr<InstanceListener> listener;

    void SetUp() override {
        auto started = InstanceListener::start(scratch.path(), [this] { ++shows; });
        ASSERT_TRUE(started.has_value()) << started.error();
        listener = std::move(*started);
    }
    void send_and_close(std::string_view bytes) {
        UniqueFd fd = connect_to(listener->socket_path());
        ASSERT_TRUE(fd);
        ASSERT_EQ(send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
};

TEST_F(ListenerFixture, SecondStartMessageShows) {
    send_show(scratch.path());
    EXPECT_TRUE(wait_for(shows, 1, 5s));
}

TEST_F(ListenerFixture, MessagesTable) {
    struct Case {
        std::string bytes;
        bool shows;
    };
    const Case cases[] = {
        {"show", true},
        {"show\n", true},
        {"SHOW", false},
        {"show\nshow", false},
        {std::string(4096, 'x'), false},
        {"show\n" + std::string(20, ' '), false},
    };
    int expected = 0;
    for (const auto& c : cases) {
        send_and_close(c.bytes);
        if (c.shows) ++expected;
        // A valid request after each case proves the listener is still serving, and
        // orders the count.
        send_and_close("show");
        ++expected;
        ASSERT_TRUE(wait_for(shows, expected, 5s)) << c.bytes.substr(0, 16);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(shows.load(), expected) << c.bytes.substr(0, 16);
    }
}

// A silent peer holds the listener for at most a second; then it is dropped unheard.
TEST_F(ListenerFixture, SilentPeerTimesOut) {
    UniqueFd silent = connect_to(listener->socket_path());
    ASSERT_TRUE(silent);
    const auto start = std::chrono::steady_clock::now();
    send_and_close("show");
    ASSERT_TRUE(wait_for(shows, 1, 10s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
    // Writing "show" after the timeout is too late.
    send(silent.get(), "show", 4, MSG_NOSIGNAL);
    silent.reset();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(shows.load(), 1);
}

TEST(InstanceListenerStart, StaleSocketIsReplaced) {
    test::SocketDir scratch;
    {
        // A socket file left by a killed instance: bound, never listened on again.
        UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, (scratch / "instance.sock").c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    std::atomic<int> shows{0};
    auto listener = InstanceListener::start(scratch.path(), [&] { ++shows; });
    ASSERT_TRUE(listener.has_value()) << listener.error();
    send_show(scratch.path());
    EXPECT_TRUE(wait_for(shows, 1, 5s));
}

// A folder whose socket path is longer than a socket address holds: the first
// instance listens there, a stale socket is replaced, and the second start reaches it.
TEST(InstanceListenerStart, FolderTooDeepForASocketAddress) {
    test::ScratchDir scratch;
    fs::path deep = scratch.path();
    while (deep.native().size() < 200) deep /= std::string(40, 'd');
    fs::create_directories(deep);
    fs::permissions(deep, fs::perms::owner_all);
    for (int start = 0; start < 2; ++start) {
        std::atomic<int> shows{0};
        auto listener = InstanceListener::start(deep, [&] { ++shows; });
        ASSERT_TRUE(listener.has_value()) << listener.error();
        EXPECT_EQ((*listener)->socket_path(), deep / "instance.sock");
        EXPECT_TRUE(fs::is_socket(deep / "instance.sock"));
        send_show(deep);
        EXPECT_TRUE(wait_for(shows, 1, 5s)) << "start " << start;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(shows.load(), 1);
        // The listener goes and leaves its socket behind, as a killed instance would.
    }
    EXPECT_EQ(claim_instance(deep).role, InstanceRole::First);
}

// Another user reaching the socket (through a test folder opened to everyone) is
// not heard.
TEST(InstanceListenerPeer, OtherUserIsIgnored) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    test::SocketDir scratch;
    const fs::path open_folder = scratch / "open";
    fs::create_directories(open_folder);
    fs::permissions(scratch.path(), fs::perms::all);
    fs::permissions(open_folder, fs::perms::all);
    std::atomic<int> shows{0};
    auto listener = InstanceListener::start(open_folder, [&] { ++shows; });
    ASSERT_TRUE(listener.has_value()) << listener.error();
    chmod((*listener)->socket_path().c_str(), 0777);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        UniqueFd fd = connect_to(open_folder / "instance.sock");
        if (!fd) _exit(3);
        // The listener may already have dropped us; the write's result tells nothing.
        [[maybe_unused]] const ssize_t sent = send(fd.get(), "show\n", 5, MSG_NOSIGNAL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Our own request after it is served, so the other one was handled first.
    send_show(open_folder);
    ASSERT_TRUE(wait_for(shows, 1, 5s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(shows.load(), 1);
}

}  // namespace
}  // namespace kestrava
