/*
 * Starts and stops the helper processes of the desktop tests and sends X requests for them.
 * TestWindows and PrivateDisplay start a child with its stdout on a pipe, and read_line waits for
 * the one line that says it is ready. PrivateDesktop builds on this: display first, then $DISPLAY,
 * then openbox, which must find that value in its environment. A failed start is recorded as a
 * test failure and leaves the object without ids, name or readiness, so callers check those. The
 * destructors kill the child and wait for it, so no process is left over.
 */
#include "x_test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace kestrava::test {

std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit) {
    // The deadline is fixed once, so a writer that sends a byte now and then can't stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // Both a time-out and an interrupted poll go round again, and the test of the time left
        // ends the loop.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        // Reads one byte at a time, so whatever follows the line break stays in the pipe. At end
        // of stream an unfinished line is dropped.
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

std::filesystem::path fixture_program(const std::string& name) {
    // Without the variable the fixtures are looked for in ./fixtures, relative to the working
    // directory.
    const char* bin = std::getenv("KESTRAVA_TEST_BIN");
    return std::filesystem::path(bin != nullptr ? bin : ".") / "fixtures" / name;
}

int run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env) {
    Command command;
    command.program = program;
    command.args = args;
    command.env = env;
    auto child = spawn(command);
    if (!child) return -1;
    auto status = child->wait();
    // A program killed by a signal has no exit code and also gives -1, which no real exit code (0
    // to 255) can equal.
    if (!status || !status->exited) return -1;
    return status->code;
}

std::string program_output(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    Command command;
    command.program = program;
    command.args = args;
    command.env = env;
    command.out = Stdio::Pipe;
    auto child = spawn(command);
    if (!child) return {};
    std::string out;
    char buf[4096];
    // The pipe is read to its end before the wait. In the other order a child with more output
    // than the pipe holds would block on writing and never exit.
    while (true) {
        const ssize_t n = ::read(child->stdout_fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    auto status = child->wait();
    // Output of a program that failed is thrown away, even if it was complete.
    if (!status || !status->success()) return {};
    return out;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // One last call after the deadline, so a condition that came true during the sleep still
        // counts. The condition is tested at least once, even with a limit of zero.
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TestWindows::TestWindows(const std::vector<std::string>& args,
                         const std::filesystem::path& program) {
    if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0') {
        ADD_FAILURE() << "no DISPLAY: start the test environment (scripts/test-env.sh start)";
        return;
    }
    Command command;
    command.program = program;
    command.args = args;
    command.out = Stdio::Pipe;
    auto child = spawn(command);
    if (!child) {
        ADD_FAILURE() << "test window: " << child.error();
        return;
    }
    // Stored before the wait for the line, so a child that never gets ready is still killed by the
    // destructor.
    child_ = std::move(*child);
    const std::optional<std::string> line = read_line(child_.stdout_fd(), std::chrono::seconds(20));
    if (!line || !line->starts_with("ready")) {
        ADD_FAILURE() << "test window did not get ready: " << line.value_or("(nothing)");
        return;
    }
    // Drops the five letters of "ready" and reads the decimal ids after it: "ready 41 42" gives 41
    // and 42.
    std::istringstream words(line->substr(5));
    for (std::uint32_t id = 0; words >> id;) ids_.push_back(id);
}

TestWindows::~TestWindows() { close(); }

// Can be called again, as the destructor does after an explicit close: the empty Child stored at
// the end makes the next call return at once. The ids are kept, so a test can still ask for the
// closed window.
void TestWindows::close() {
    if (child_.pid() <= 0) return;
    child_.kill();
    (void)child_.wait();
    child_ = Child();
}

PrivateDisplay::PrivateDisplay(const std::string& screen,
                               const std::vector<std::string>& more_args) {
    Command command;
    command.program = "/usr/bin/Xvfb";
    // With -displayfd 1 the server picks a free display number itself and writes it to stdout once
    // it accepts clients, so servers running side by side don't clash.
    command.args = {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    command.args.insert(command.args.end(), more_args.begin(), more_args.end());
    command.out = Stdio::Pipe;
    auto child = spawn(command);
    if (!child) {
        ADD_FAILURE() << "Xvfb: " << child.error();
        return;
    }
    child_ = std::move(*child);
    const std::optional<std::string> number =
        read_line(child_.stdout_fd(), std::chrono::seconds(20));
    if (!number || number->empty()) {
        ADD_FAILURE() << "Xvfb did not say its display";
        return;
    }
    // The line holds just the number: "7" becomes ":7".
    name_ = ":" + *number;
}

PrivateDisplay::~PrivateDisplay() {
    if (child_.pid() <= 0) return;
    child_.kill();
    (void)child_.wait();
}

DisplayOverride::DisplayOverride(const std::optional<std::string>& display) {
    // Stays empty if the variable was not set, and the destructor then unsets it again. Nested
    // overrides must end in reverse order.
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (display) {
        ::setenv("DISPLAY", display->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

DisplayOverride::~DisplayOverride() {
    if (old_) {
        ::setenv("DISPLAY", old_->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

PrivateDesktop::PrivateDesktop(const std::string& screen) : display_(screen) {
    if (display_.name().empty()) return;
    // Must come before openbox and xprop are started, as they take the display from the
    // environment.
    use_.emplace(display_.name());
    Command openbox;
    openbox.program = "/usr/bin/openbox";
    openbox.args = {"--sm-disable"};
    auto child = spawn(openbox);
    if (!child) {
        ADD_FAILURE() << "openbox: " << child.error();
        return;
    }
    openbox_ = std::move(*child);
    ready_ = wait_until(
        [] {
            // The window manager sets this root property once it runs, and xprop then prints a
            // "window id". The exit code of the pipeline is that of grep, so 0 means found.
            return run_program("/bin/sh", {"-c",
                                           "xprop -root _NET_SUPPORTING_WM_CHECK | "
                                           "grep -q 'window id'"}) == 0;
        },
        std::chrono::seconds(60));
    if (!ready_) ADD_FAILURE() << "openbox did not start";
}

// openbox ends here, while its display still runs. Then the members go in reverse order: $DISPLAY
// is restored before the server is killed.
PrivateDesktop::~PrivateDesktop() {
    if (openbox_.pid() <= 0) return;
    openbox_.kill();
    (void)openbox_.wait();
}

TestConnection::TestConnection() {
    // xcb_connect gives an object even on failure, so the error is asked for separately and the
    // destructor can disconnect in both cases.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        ADD_FAILURE() << "no X display: start the test environment (scripts/test-env.sh start)";
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    visual_ = screen->root_visual;
}

TestConnection::~TestConnection() { xcb_disconnect(connection_); }

// The 0 asks the server to create the atom if it doesn't exist. Reply and error belong to the
// caller and are freed here; without a reply the result is XCB_ATOM_NONE.
xcb_atom_t TestConnection::atom(const std::string& name) {
    xcb_generic_error_t* error = nullptr;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        &error);
    std::free(error);
    const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

xcb_window_t TestConnection::create_window(const std::string& title) {
    const xcb_window_t w = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, 0, nullptr);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                        title.data());
    xcb_map_window(connection_, w);
    // The reply itself is not needed. Waiting for it sends the buffered requests and makes sure
    // the server has handled them before the id is returned.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return w;
}

void TestConnection::activate(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // from a pager: honoured without focus-stealing checks
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root window with the substructure masks, which is how it reaches the
    // window manager.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // Requests are buffered, so without the flush the message might not leave. No answer comes
    // back: callers poll for the effect.
    xcb_flush(connection_);
}

}  // namespace kestrava::test
