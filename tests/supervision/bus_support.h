// Helpers of the sleep tests: a private message bus (dbus-daemon) standing in for the
// system bus, the fake logind on it, and calls to the bus through gdbus.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/scratch.h"

namespace kestrava::test {

// Starts `command` with its stdout as a pipe and waits up to 20 s for its "ready"
// line; a failed start fails the test (naming `what`) and gives an empty Child.
Child spawn_ready(Command command, const std::string& what);

// Kills and reaps a started child and empties it; nothing for an empty one.
void end_child(Child& child);

// A dbus-daemon listening at bus in a short private folder of its own; killed and
// reaped when dropped.
class PrivateBus {
   public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !address_.empty(); }
    const std::string& address() const { return address_; }  // "unix:path=..."

   private:
    SocketDir folder_;
    Child child_;
    std::string address_;
};

// The fake logind (tests/supervision/fake_logind.py) on the bus `address`; killed and
// reaped when dropped or by stop().
class FakeLogind {
   public:
    explicit FakeLogind(const std::string& address);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    bool started() const { return started_; }
    void stop();
    // Makes it send PrepareForSleep(going) as the owner; whether the call worked.
    bool emit_prepare_for_sleep(bool going) const;
    // The inhibitors it lists, each as "what|who|why|mode".
    std::vector<std::string> inhibitors() const;

   private:
    std::string address_;
    Child child_;
    bool started_ = false;
};

// Up to `count` texts in single quotes, the first beginning at text[from], separated
// by ", " as gdbus prints them; fewer when the text stops matching.
std::vector<std::string> single_quoted_texts(const std::string& text, std::size_t from,
                                             std::size_t count);

// Runs gdbus with `args` on the bus `address` (as the system bus); its stdout, none when
// it failed.
std::optional<std::string> gdbus(const std::string& address, const std::vector<std::string>& args);

// Sets DBUS_SYSTEM_BUS_ADDRESS for the life of the object and puts the earlier value back.
class SystemBusOverride {
   public:
    explicit SystemBusOverride(const std::string& address);
    ~SystemBusOverride();
    SystemBusOverride(const SystemBusOverride&) = delete;
    SystemBusOverride& operator=(const SystemBusOverride&) = delete;

   private:
    std::optional<std::string> old_;
};

}  // namespace kestrava::test
