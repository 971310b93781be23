// Tones with a broken or missing sound server, and without room for a thread:
// the caller never waits, nothing crashes, and every tone ends in time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "notify/notify.h"
#include "notify/tones.h"
#include "support/no_thread_room.h"
#include "support/scratch.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Points PULSE_SERVER somewhere for the test's lifetime.
class ServerAddress {
   public:
    explicit ServerAddress(const std::string& address) {
        if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress() {
        if (old_.empty()) {
            unsetenv("PULSE_SERVER");
        } else {
            setenv("PULSE_SERVER", old_.c_str(), 1);
        }
    }

   private:
    std::string old_;
};

// A Unix socket that accepts connections into its backlog and never answers.
class SilentSocket {
   public:
    explicit SilentSocket(const std::filesystem::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(fd_, 64) == 0;
    }
    ~SilentSocket() {
        if (fd_ >= 0) close(fd_);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    bool ok() const { return ok_; }

   private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool ok_ = false;
};

// Seconds until no tone plays; a large number when they outlive `limit`.
double seconds_until_tones_end(Clock::time_point from, std::chrono::seconds limit) {
    while (tones_in_flight() > 0 && Clock::now() - from < limit) std::this_thread::sleep_for(5ms);
    return std::chrono::duration<double>(Clock::now() - from).count();
}

class ToneFaults : public ::testing::Test {
   protected:
    void SetUp() override {
        sounds_enabled = true;
        ASSERT_EQ(tones_in_flight(), 0u);
    }
    void TearDown() override { seconds_until_tones_end(Clock::now(), 10s); }
    SocketDir sockets_;
};

TEST_F(ToneFaults, MissingServerEndsTheToneAtOnce) {
    ServerAddress address("unix:" + (sockets_ / "no-such-socket").string());
    const auto start = Clock::now();
    play_sound(true);
    play_sound(false);
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_LT(seconds_until_tones_end(start, 10s), 2.5);
}

TEST_F(ToneFaults, SilentServerGivesUpWithinTheOpenDeadline) {
    SilentSocket silent(sockets_ / "silent");
    ASSERT_TRUE(silent.ok());
    ServerAddress address("unix:" + (sockets_ / "silent").string());
    const auto start = Clock::now();
    play_sound(true);
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(tones_in_flight(), 1u);  // still waiting for an answer
    const double ended = seconds_until_tones_end(start, 10s);
    EXPECT_GT(ended, 1.5);
    EXPECT_LT(ended, 3.5);  // 2 s, with room for a loaded machine
}

TEST_F(ToneFaults, AtMostFourTonesAtOnce) {
    SilentSocket silent(sockets_ / "silent");
    ASSERT_TRUE(silent.ok());
    ServerAddress address("unix:" + (sockets_ / "silent").string());
    const auto start = Clock::now();
    for (int i = 0; i < 12; ++i) play_sound(i % 2 == 0);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(tones_in_flight(), 4u);
    EXPECT_LT(seconds_until_tones_end(start, 10s), 3.5);
    // The slots are free again.
    play_sound(true);
    EXPECT_EQ(tones_in_flight(), 1u);
}

// In a copy of this program without room for another thread stack.
TEST_F(ToneFaults, NoThreadForATonePlaysNothingAndTheCallerGoesOn) {
    if (in_copy_without_thread_room()) {
        play_sound(true);
        play_sound(false);
        _exit(tones_in_flight() == 0 ? 0 : 11);
    }
    EXPECT_EQ(run_in_copy_without_thread_room(
                  "ToneFaults.NoThreadForATonePlaysNothingAndTheCallerGoesOn"),
              0);
}

}  // namespace
}  // namespace kestrava::test
