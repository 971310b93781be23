/*
 * Starts helper processes for the tests and talks to them over a bus of their own. A PrivateBus
 * must be up first, since its address goes to FakeLogind, to gdbus and to SystemBusOverride, which
 * present it as the system bus through DBUS_SYSTEM_BUS_ADDRESS. Start-up is confirmed by a line
 * read from the child's stdout, and a failure is added to the running test instead of being
 * thrown, so callers check started(). Processes are ended through end_child, which can be called
 * repeatedly.
 */
#include "bus_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "capture/x_test_support.h"
#include "gallery/run_with_timeout.h"

namespace kestrava::test {

namespace fs = std::filesystem;

void end_child(Child& child) {
    if (child.pid() <= 0) return;
    child.kill();
    (void)child.wait();
    // The empty Child has no positive pid, so a second call returns at once. FakeLogind depends on
    // this when stop() is followed by its destructor.
    child = Child();
}

PrivateBus::PrivateBus() {
    const std::string address = "unix:path=" + (folder_ / "bus").string();
    Command command;
    command.program = "/usr/bin/dbus-daemon";
    // With --nofork the daemon stays our direct child, so killing child_ ends the daemon itself.
    // The address it prints on descriptor 1 is the sign that it has started.
    command.args = {"--session", "--nofork", "--nopidfile", "--address=" + address,
                    "--print-address=1"};
    command.out = Stdio::Pipe;
    auto child = spawn(command);
    if (!child) {
        ADD_FAILURE() << child.error();
        return;
    }
    child_ = std::move(*child);
    const std::optional<std::string> printed =
        read_line(child_.stdout_fd(), std::chrono::seconds(10));
    if (!printed || printed->empty()) {
        ADD_FAILURE() << "dbus-daemon did not start";
        return;
    }
    // Set last, so started() stays false after each of the early returns above.
    address_ = address;
}

PrivateBus::~PrivateBus() { end_child(child_); }

Child spawn_ready(Command command, const std::string& what) {
    command.out = Stdio::Pipe;
    auto child = spawn(command);
    if (!child) {
        ADD_FAILURE() << what << ": " << child.error();
        return {};
    }
    // A timeout gives no value, which also differs from "ready", so silence and a wrong line end
    // in the same branch.
    if (read_line(child->stdout_fd(), std::chrono::seconds(20)) != "ready") {
        ADD_FAILURE() << what << " did not start";
        end_child(*child);
        return {};
    }
    return std::move(*child);
}

FakeLogind::FakeLogind(const std::string& address) : address_(address) {
    Command command;
    command.program = "/usr/bin/python3";
    command.args = {std::string(KESTRAVA_SUPERVISION_DIR) + "/fake_logind.py"};
    // The script looks for the system bus, and this variable leads it to the private one.
    command.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + address};
    child_ = spawn_ready(std::move(command), "the fake logind");
    started_ = child_.pid() > 0;
}

FakeLogind::~FakeLogind() { stop(); }

void FakeLogind::stop() {
    end_child(child_);
    started_ = false;
}

bool FakeLogind::emit_prepare_for_sleep(bool going) const {
    // The method belongs to a test interface of the fake. Success means only that the call
    // returned, not that a listener has handled the signal.
    return gdbus(address_, {"call", "--system", "--dest", "org.freedesktop.login1", "--object-path",
                            "/org/freedesktop/login1", "--method",
                            "org.kestrava.TestLogin.EmitPrepareForSleep", going ? "true" : "false"})
        .has_value();
}

// For "'sleep', 'Kestrava'" the scan takes sleep, steps over the closing quote and the ", ", and
// stands on the next opening quote. A missing closing quote or any other character there ends it
// early.
std::vector<std::string> single_quoted_texts(const std::string& text, std::size_t from,
                                             std::size_t count) {
    std::vector<std::string> fields;
    std::size_t at = from;
    while (fields.size() < count && at < text.size() && text[at] == '\'') {
        const std::size_t end = text.find('\'', at + 1);
        if (end == std::string::npos) break;
        fields.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
        if (text.compare(at, 2, ", ") == 0) at += 2;
    }
    return fields;
}

std::vector<std::string> FakeLogind::inhibitors() const {
    const std::optional<std::string> out =
        gdbus(address_, {"call", "--system", "--dest", "org.freedesktop.login1", "--object-path",
                         "/org/freedesktop/login1", "--method",
                         "org.freedesktop.login1.Manager.ListInhibitors"});
    std::vector<std::string> entries;
    // A failed call gives the same empty list as a logind without inhibitors.
    if (!out) return entries;
    // ([('sleep', 'Kestrava', 'why', 'delay', uint32 0, uint32 0)],)
    // Each entry opens with "('" and holds four quoted texts before its numbers.
    for (std::size_t at = out->find("('"); at != std::string::npos; at = out->find("('", at)) {
        std::vector<std::string> fields = single_quoted_texts(*out, at + 1, 4);
        if (fields.size() == 4) {
            entries.push_back(fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3]);
        }
        // Moves past this bracket; otherwise find would return the same entry forever.
        ++at;
    }
    return entries;
}

std::optional<std::string> gdbus(const std::string& address, const std::vector<std::string>& args) {
    Command command;
    command.program = "/usr/bin/gdbus";
    command.args = args;
    command.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + address};
    std::optional<ChildOutput> out = run_with_timeout(command, std::chrono::seconds(10));
    // Any output on stderr counts as a failure, even when there is text on stdout.
    if (!out || !out->err.empty()) return std::nullopt;
    return out->out;
}

SystemBusOverride::SystemBusOverride(const std::string& address) {
    // The value is copied before setenv, which may invalidate the pointer from getenv. old_ stays
    // empty when the variable was not set, so the destructor removes it instead of leaving an
    // empty one.
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

SystemBusOverride::~SystemBusOverride() {
    if (old_) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

}  // namespace kestrava::test
