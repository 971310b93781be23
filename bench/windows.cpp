// Desktop queries against the X round trips they are made of: listing the windows
// (strict and all) with 50 windows of another process shown, against one read of
// _NET_CLIENT_LIST_STACKING; listing the monitors against one GetInputFocus.
// Needs $DISPLAY (the test environment); without it nothing is measured.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/displays.h"
#include "engine/window_list.h"
#include "platform/process.h"
#include "support/ratio.h"

namespace {

constexpr int kWindows = 50;

// main fills these three before the benchmarks run; the two round-trip benchmarks use them without
// checking, so neither may run earlier.
xcb_connection_t* g_connection = nullptr;
xcb_window_t g_root = 0;
xcb_atom_t g_stacking = XCB_ATOM_NONE;

// Waits for one round trip. The 0 passed as only_if_exists makes the server create an unknown
// atom, so XCB_ATOM_NONE comes back just when the request fails. The reply belongs to the caller
// and has to be freed.
xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The child's part: shows `count` windows, says "ready" once the window manager has
// taken them all (or after 10 s), then waits to be killed.
int show_windows(int count) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t wm_state = intern(c, "WM_STATE");
    const xcb_atom_t net_name = intern(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    int pending = count;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        // Asked for at creation, before the window is mapped, so the WM_STATE change set by the
        // window manager cannot slip by unseen.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root,
                          static_cast<std::int16_t>(i * 10), static_cast<std::int16_t>(i * 5), 400,
                          300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_EVENT_MASK, &mask);
        const std::string title = fmt::format("Bench window {}", i);
        // Format 8 means the length counts bytes. This write raises a PropertyNotify too, which is
        // why the loop below compares the atom.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, net_name, utf8, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        xcb_map_window(c, w);
    }
    // xcb queues requests and xcb_poll_for_event does not send them; without the flush the server
    // might not see the windows while the loop waits.
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pending > 0 && std::chrono::steady_clock::now() < deadline) {
        // Polling instead of blocking keeps the deadline in force. A null event means either
        // nothing yet or a broken connection, so the error check tells them apart.
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (event == nullptr) {
            if (xcb_connection_has_error(c)) return 1;
            timespec ts{0, 5'000'000};
            nanosleep(&ts, nullptr);
            continue;
        }
        // The top bit of response_type marks events sent by another client; masking it off leaves
        // the plain event code.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == wm_state) {
            --pending;
        }
        std::free(event);
    }
    std::fputs("ready\n", stdout);
    // stdout is a pipe here and therefore fully buffered; unflushed, the line would stay in the
    // child and the parent would time out.
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
    // Reached when the connection breaks, since xcb_wait_for_event then returns null.
    return 0;
}

// Reads one byte at a time up to the newline. The 20 s limit leaves room for the child's own 10 s,
// and the 100 ms poll lets the deadline be checked while the pipe is silent. End of file, as when
// the child exits early, gives false.
bool wait_ready(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char ch = 0;
        if (::read(fd, &ch, 1) != 1) return false;
        if (ch == '\n') return line == "ready";
        line += ch;
    }
    return false;
}

void list_windows_strict(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrava::list_windows(false));
}
BENCHMARK(list_windows_strict)->Unit(benchmark::kMicrosecond);

void list_windows_all(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrava::list_windows(true));
}
BENCHMARK(list_windows_all)->Unit(benchmark::kMicrosecond);

void stacking_round_trip(benchmark::State& state) {
    for (auto _ : state) {
        // The length counts 32-bit units, so 1 << 16 allows 65536 window ids (256 KiB) in a single
        // reply.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            g_connection,
            xcb_get_property(g_connection, 0, g_root, g_stacking, XCB_ATOM_WINDOW, 0, 1 << 16),
            nullptr);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
}
BENCHMARK(stacking_round_trip)->Unit(benchmark::kMicrosecond);

void enumerate_monitors(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrava::enumerate_monitors());
}
BENCHMARK(enumerate_monitors)->Unit(benchmark::kMicrosecond);

// GetInputFocus has a tiny request and a fixed-size reply, so its time is close to that of a bare
// round trip.
void input_focus_round_trip(benchmark::State& state) {
    for (auto _ : state) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(g_connection, xcb_get_input_focus(g_connection), nullptr);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
}
BENCHMARK(input_focus_round_trip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The program starts itself again with this argument, so it must be handled before the display
    // checks and the benchmark flags.
    if (argc == 3 && std::string_view(argv[1]) == "--show-windows") {
        return show_windows(std::atoi(argv[2]));
    }
    const char* display = std::getenv("DISPLAY");
    // A missing display ends with status 0, so such a run does not count as a failure.
    if (display == nullptr || *display == '\0') {
        fmt::print("windows: not measured (no DISPLAY; start scripts/test-env.sh)\n");
        return 0;
    }
    g_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(g_connection)) {
        fmt::print("windows: not measured (the display does not answer)\n");
        return 0;
    }
    g_root = xcb_setup_roots_iterator(xcb_get_setup(g_connection)).data->root;
    g_stacking = intern(g_connection, "_NET_CLIENT_LIST_STACKING");

    kestrava::Command command;
    // The link resolves to the running binary, whatever path or working directory it was started
    // from.
    command.program = std::filesystem::read_symlink("/proc/self/exe");
    command.args = {"--show-windows", std::to_string(kWindows)};
    command.out = kestrava::Stdio::Pipe;
    auto child = kestrava::spawn(command);
    if (!child || !wait_ready(child->stdout_fd())) {
        fmt::print("windows: not measured (the {} windows did not appear)\n", kWindows);
        return 0;
    }
    std::size_t shown = 0;
    // Counts by process id, so windows of other programs do not add to the figure. It is printed
    // for the reader and does not affect the exit status.
    for (const kestrava::WindowInfo& w : kestrava::list_windows(false)) {
        if (w.pid == static_cast<std::uint32_t>(child->pid())) ++shown;
    }
    fmt::print("windows of the child in the strict list: {} of {}\n", shown, kWindows);

    using kestrava::bench::RatioCheck;
    // The names must match the registered benchmark functions. The limits 20e6 and 2e6 agree with
    // the 20 ms and 2 ms of their labels when read as nanoseconds.
    const int status = kestrava::bench::run_with_ratios(
        argc, argv,
        {
            RatioCheck{"list_windows strict within 20 ms", "list_windows_strict",
                       "stacking_round_trip", 0.0, 20e6},
            RatioCheck{"list_windows all within 20 ms", "list_windows_all", "stacking_round_trip",
                       0.0, 20e6},
            RatioCheck{"list_windows strict / one stacking read", "list_windows_strict",
                       "stacking_round_trip", 100.0},
            RatioCheck{"list_windows all / one stacking read", "list_windows_all",
                       "stacking_round_trip", 100.0},
            RatioCheck{"enumerate_monitors within 2 ms", "enumerate_monitors",
                       "input_focus_round_trip", 0.0, 2e6},
            RatioCheck{"enumerate_monitors / one GetInputFocus", "enumerate_monitors",
                       "input_focus_round_trip", 3.0},
        });
    // The child has to live until the measurements end, because its windows vanish with its
    // connection.
    child->kill();
    (void)child->wait();
    xcb_disconnect(g_connection);
    return status;
}
