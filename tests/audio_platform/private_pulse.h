// A private PulseAudio for one test that stays off the session bus: with a test
// display present, a daemon would otherwise find the bus (through X) and give up
// because another daemon there holds the server's bus name.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "notify_pulse/pulse_server.h"

namespace kestrava::test {

class PrivatePulse {
   public:
    explicit PrivatePulse(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            had_bus_ = true;
            bus_ = old;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        server_ = std::make_unique<PulseServer>(folder);
    }
    ~PrivatePulse() {
        server_.reset();
        if (had_bus_) {
            setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    PulseServer& operator*() { return *server_; }
    PulseServer* operator->() { return server_.get(); }

   private:
    bool had_bus_ = false;
    std::string bus_;
    std::unique_ptr<PulseServer> server_;
};

}  // namespace kestrava::test
