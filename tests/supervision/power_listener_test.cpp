// The logind listener against a fake logind on a private bus: the delay lock and its
// release around a suspend, a spoofed sender, a restarted logind and no bus at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "bus_support.h"
#include "platform/power.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

using std::chrono::seconds;
using test::wait_until;

// The fields are what is inhibited, who asks, why, and the mode. The comparison is exact, so a
// change to any of these texts in the listener must be repeated here.
const std::string kOurEntry = "sleep|Kestrava|Останавливаю запись перед сном|delay";

// The events the listener delivered.
struct Events {
    // Guards the list, since the handler may run on the listener's thread while the test reads.
    std::mutex mutex;
    std::vector<PowerEvent> seen;

    // The handler keeps a pointer to this object, so the object must outlive the listener that
    // calls it.
    PowerListener::Handler handler() {
        return [this](PowerEvent e) {
            std::lock_guard lock(mutex);
            seen.push_back(e);
        };
    }
    std::vector<PowerEvent> get() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// Looks at the lock from logind's side, while holds_delay_lock tells what the listener believes;
// the tests check both.
bool listed(const test::FakeLogind& logind) {
    const std::vector<std::string> entries = logind.inhibitors();
    return std::find(entries.begin(), entries.end(), kOurEntry) != entries.end();
}

class PowerListenerTest : public ::testing::Test {
   protected:
    // The order matters: logind needs the address of a running bus, and the override must be in
    // place before a listener starts, so that it connects to the private bus and not to the real
    // one.
    void SetUp() override {
        bus_.emplace();
        ASSERT_TRUE(bus_->started());
        logind_.emplace(bus_->address());
        ASSERT_TRUE(logind_->started());
        override_.emplace(bus_->address());
    }
    void TearDown() override {
        // The listener is stopped while its bus still exists. It is null when SetUp failed or the
        // test never started one.
        if (listener_) listener_->stop();
        listener_.reset();
        logind_.reset();
        bus_.reset();
    }

    void start_listener() {
        listener_ = PowerListener::start(events_.handler());
        // Taking the lock happens in the background, so the test waits for it. A signal sent
        // earlier could arrive before the listener follows logind.
        ASSERT_TRUE(wait_until([&] { return listener_->holds_delay_lock(); }, seconds(10)));
    }

    std::optional<test::PrivateBus> bus_;
    std::optional<test::FakeLogind> logind_;
    std::optional<test::SystemBusOverride> override_;
    Events events_;
    std::shared_ptr<PowerListener> listener_;
};

TEST_F(PowerListenerTest, DelayLockIsReleasedAfterTheSuspendAndTakenAgainAfterTheWake) {
    start_listener();
    EXPECT_TRUE(listener_->active());
    EXPECT_TRUE(wait_until([&] { return listed(*logind_); }, seconds(5)));

    ASSERT_TRUE(logind_->emit_prepare_for_sleep(true));
    EXPECT_TRUE(wait_until([&] { return !listed(*logind_); }, seconds(2)));
    // The events are read without a wait, so this also requires that the handler has been called
    // by the time the lock is seen released.
    EXPECT_EQ(events_.get(), std::vector<PowerEvent>{PowerEvent::Suspend});

    ASSERT_TRUE(logind_->emit_prepare_for_sleep(false));
    EXPECT_TRUE(wait_until([&] { return listed(*logind_); }, seconds(2)));
    EXPECT_EQ(events_.get(), (std::vector<PowerEvent>{PowerEvent::Suspend, PowerEvent::Resume}));
}

TEST_F(PowerListenerTest, ASpoofedSenderIsIgnored) {
    start_listener();
    // A signal addressed to a unique name reaches that connection whatever it subscribed to, so
    // only the listener's own sender check can reject it.
    const std::string ours = listener_->unique_name();
    ASSERT_FALSE(ours.empty());
    // Another client sends the signal straight to our connection.
    ASSERT_TRUE(
        test::gdbus(bus_->address(),
                    {"emit", "--system", "--dest", ours, "--object-path", "/org/freedesktop/login1",
                     "--signal", "org.freedesktop.login1.Manager.PrepareForSleep", "true"})
            .has_value());
    // That nothing happens cannot be polled for, so the signal gets a fixed second to arrive.
    std::this_thread::sleep_for(seconds(1));
    EXPECT_TRUE(events_.get().empty());
    EXPECT_TRUE(listener_->holds_delay_lock());
    EXPECT_TRUE(listed(*logind_));
}

TEST_F(PowerListenerTest, ARestartedLogindGetsANewDelayLock) {
    start_listener();
    logind_->stop();
    EXPECT_TRUE(wait_until([&] { return !listener_->holds_delay_lock(); }, seconds(5)));
    // The new logind has the same address but another connection, hence another unique name as the
    // owner.
    logind_.emplace(bus_->address());
    ASSERT_TRUE(logind_->started());
    EXPECT_TRUE(wait_until([&] { return listed(*logind_); }, seconds(10)));
    EXPECT_TRUE(listener_->holds_delay_lock());
    ASSERT_TRUE(logind_->emit_prepare_for_sleep(true));
    EXPECT_TRUE(wait_until([&] { return events_.get().size() == 1; }, seconds(2)))
        << "the new owner's signal is followed";
}

// Uses no fixture, since there must be no bus: the socket path names an ordinary file, so
// connecting to it fails.
TEST(PowerListenerWithoutBus, StaysInactiveWithItsThreadAlive) {
    test::SocketDir sockets;
    const auto socket = sockets / "bus";
    test::write_bytes(socket, "not a socket");
    test::SystemBusOverride override("unix:path=" + socket.string());
    Events events;
    auto listener = PowerListener::start(events.handler());
    // Gives the thread time to try the connection and fail before its state is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(listener->active());
    EXPECT_FALSE(listener->holds_delay_lock());
    EXPECT_TRUE(listener->running());
    listener->stop();
    EXPECT_FALSE(listener->running());
}

// The arguments are the sender, the known owner, the type of the body and its boolean. An event
// needs a sender equal to a known owner and a body of exactly one boolean; true means Suspend and
// false Resume.
TEST(SleepSignal, OnlyTheOwnersOneBoolean) {
    EXPECT_EQ(sleep_signal_event(":1.5", ":1.5", "(b)", true), PowerEvent::Suspend);
    EXPECT_EQ(sleep_signal_event(":1.5", ":1.5", "(b)", false), PowerEvent::Resume);
    EXPECT_EQ(sleep_signal_event(":1.9", ":1.5", "(b)", true), std::nullopt);
    EXPECT_EQ(sleep_signal_event(":1.5", "", "(b)", true), std::nullopt) << "no owner known";
    EXPECT_EQ(sleep_signal_event(":1.5", ":1.5", "(bb)", true), std::nullopt);
    EXPECT_EQ(sleep_signal_event(":1.5", ":1.5", "(s)", true), std::nullopt);
}

}  // namespace
}  // namespace kestrava
