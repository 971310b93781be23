// The picker's previews, on the test display (scripts/test-env.sh start):
//   CPU: one whole preview pass (2 monitor stills through FFmpeg, then 10 windows of
//        640 × 360 with icons) against the same FFmpeg runs made by hand plus one raw
//        GetImage of each whole window and its icon property; user + system CPU of the
//        process and its children, median of 3 of each, alternating.
//   Memory: the still of a full-screen window on a private 3840 × 2160 Xvfb; the growth
//        of the peak resident size over the size before, which bands keep small.
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gallery/run_with_timeout.h"
#include "platform/process.h"
#include "sources/monitor_preview.h"
#include "sources/preview_thread.h"
#include "sources/window_preview.h"
#include "support/page_window.h"

namespace {

using namespace kestrava;

// Compares the CPU cost of one preview pass with the same work done by hand, then measures how
// much memory the still of one large window needs. main needs DISPLAY set, then runs the CPU part
// and the memory part, each of which makes its own windows and prints its own result or says that
// it was not measured. CPU cost is the difference between two process-wide readings, so nothing
// else may run between them. The memory part points DISPLAY at a private server for its duration
// and puts the old value back. A figure over its limit shows in the printed text, not in the exit
// code.
constexpr int kWindows = 10;
constexpr int kRuns = 3;
constexpr double kCpuLimit = 1.1;
// A whole 3840 × 2160 image at 4 bytes per pixel is about 31.6 MiB, so a capture that held it in
// one piece would go far over this.
constexpr double kMemoryLimitMiB = 8;

// User plus system time of this process, all its threads, and its children. The kernel adds a
// child to RUSAGE_CHILDREN when it has been waited for, so an FFmpeg run counts only once it is
// reaped.
double cpu_seconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    return total;
}

// One round trip to the server, which makes the atom if it does not exist yet. A failed request
// gives XCB_ATOM_NONE. The reply is malloc'd by xcb and belongs to the caller, hence the free.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Mapped windows of one colour each, with a 48 × 48 and a 16 × 16 icon.
std::vector<xcb_window_t> make_windows(xcb_connection_t* c, int count, std::uint16_t width,
                                       std::uint16_t height) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t icon_atom = intern(c, "_NET_WM_ICON");
    // The property is a flat list of 32-bit words: width, height, then that many ARGB pixels, for
    // each icon in turn. Here 2 + 2304 words are followed by 2 + 256, 2564 in all.
    std::vector<std::uint32_t> icon = {48, 48};
    icon.resize(2 + 48 * 48, 0xFF3366CCu);
    icon.push_back(16);
    icon.push_back(16);
    icon.resize(icon.size() + 16 * 16, 0xFFCC6633u);
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        // A grey that gets lighter with each window: 0x202020 for the first, 0xE0E0E0 for the
        // seventh. The eighth would be 0x1010100, so the mask cuts it to 24 bits, 0x010100.
        const std::uint32_t values[] = {static_cast<std::uint32_t>(0x202020 * (i + 1)) & 0xFFFFFF};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root,
                          static_cast<std::int16_t>(i * 40), static_cast<std::int16_t>(i * 30),
                          width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        // With format 32 the length is counted in words, not in bytes.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, icon_atom, XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(icon.size()), icon.data());
        xcb_map_window(c, w);
        windows.push_back(w);
    }
    // Requests are buffered on the client side. Waiting for a reply to this cheap one sends them
    // and makes sure the server has handled them before the pause starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return windows;
}

// The floor: the same FFmpeg runs, and one GetImage and icon read per window.
void by_hand(const std::filesystem::path& ffmpeg, const std::vector<Monitor>& monitors,
             xcb_connection_t* c, const std::vector<xcb_window_t>& windows) {
    const char* display = std::getenv("DISPLAY");
    for (const Monitor& m : monitors) {
        (void)run_with_timeout(Command{.program = ffmpeg, .args = monitor_preview_args(m, display)},
                               kMonitorPreviewLimit);
    }
    const xcb_atom_t icon_atom = intern(c, "_NET_WM_ICON");
    for (const xcb_window_t w : windows) {
        // The length limit is in 32-bit words, so up to 4 MiB is read, far more than the 2564
        // words of the icons.
        std::free(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, icon_atom, XCB_ATOM_CARDINAL, 0, 1u << 20), nullptr));
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        // No geometry means that the window cannot be read; it is left out and the others still
        // count.
        if (g == nullptr) continue;
        std::free(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u),
            nullptr));
        std::free(g);
    }
}

std::optional<std::filesystem::path> find_ffmpeg() {
    for (const char* p : {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"}) {
        if (::access(p, X_OK) == 0) return std::filesystem::path(p);
    }
    return std::nullopt;
}

void cpu_figure() {
    const auto ffmpeg = find_ffmpeg();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!ffmpeg || xcb_connection_has_error(c)) {
        std::puts("preview_pass_cpu_vs_by_hand: not measured (no FFmpeg or no display)");
        return;
    }
    const std::vector<xcb_window_t> windows = make_windows(c, kWindows, 640, 360);
    const std::vector<Monitor> monitors = {{"left", 0, 0, 640, 720}, {"right", 640, 0, 640, 720}};
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    for (int i = 0; i < kWindows; ++i) {
        entries.emplace_back(windows[static_cast<std::size_t>(i)], fmt::format("/opt/w{}", i));
    }
    std::vector<double> pass;
    std::vector<double> floor;
    // The two sides take turns, so a slow change in the machine's load falls on both.
    for (int run = 0; run < kRuns; ++run) {
        double start = cpu_seconds();
        // Each pass gets new shared state, so none starts from the results of an earlier one.
        auto shared = std::make_shared<PreviewShared>();
        // Called as a plain function on this thread, so the CPU reading on the next line comes
        // after it has returned.
        source_preview_thread({entries, ffmpeg, monitors, shared});
        pass.push_back(cpu_seconds() - start);
        start = cpu_seconds();
        by_hand(*ffmpeg, monitors, c, windows);
        floor.push_back(cpu_seconds() - start);
    }
    // Closing the connection also destroys the windows made on it, so it has to wait until the
    // last run.
    xcb_disconnect(c);
    const double pass_s = bench::median(pass);
    const double floor_s = bench::median(floor);
    // The lower bound on the divisor avoids a division by zero if the floor is too short for the
    // CPU clock to show. For example, 0.42 s against 0.40 s gives 1.05x, within the limit.
    const double ratio = pass_s / std::max(floor_s, 1e-9);
    fmt::print("2 monitors, {} windows of 640x360 with icons; median of {} runs each\n", kWindows,
               kRuns);
    fmt::print("  preview pass: {:.3f} s CPU\n", pass_s);
    fmt::print("  by hand:      {:.3f} s CPU\n", floor_s);
    fmt::print("preview_pass_cpu_vs_by_hand: {:.2f}x (limit {:.2f}x) {}\n", ratio, kCpuLimit,
               ratio <= kCpuLimit ? "ok" : "OVER");
}

// The field is matched at the start of a line and must include its colon. strtod then skips the
// blanks after it and stops at the unit. A missing field gives 0.
double status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr);
    }
    return 0;
}

void memory_figure() {
    // With -displayfd, Xvfb picks a free display number itself and writes it with a newline to the
    // given descriptor, here the piped stdout. It does so once it is ready, so reading that line
    // also waits for the server.
    Command xvfb{.program = "/usr/bin/Xvfb",
                 .args = {"-displayfd", "1", "-screen", "0", "3840x2160x24", "-nolisten", "tcp"},
                 .out = Stdio::Pipe};
    auto child = spawn(xvfb);
    if (!child) {
        std::puts("preview_memory_4k: not measured (no Xvfb)");
        return;
    }
    std::string number;
    char ch = 0;
    while (::read(child->stdout_fd(), &ch, 1) == 1 && ch != '\n') number.push_back(ch);
    const std::string display = ":" + number;
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string old = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    // The reader below is given no display name, so the variable must name the private server
    // before it is made.
    setenv("DISPLAY", display.c_str(), 1);
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const std::vector<xcb_window_t> windows = make_windows(c, 1, 3840, 2160);
    WindowImageReader reader;
    (void)reader.read_icon_words(windows.front());  // the reader's connection is open
    {
        // Writing 5 resets the peak resident size to the current one. The inner block closes the
        // stream, and so performs the write, before the sizes are read.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    // Read after the icon read above, so what the reader needs for its connection is in the
    // baseline and not in the growth.
    const double before = status_kib("VmRSS:");
    const auto still = capture_window_preview(reader, windows.front());
    const double peak = status_kib("VmHWM:");
    const double growth_mib = (peak - before) / 1024;
    fmt::print(
        "full-screen window on a 3840x2160 screen: still {}, peak resident growth {:.2f} MiB\n",
        still ? "made" : "NOT made", growth_mib);
    fmt::print("preview_memory_4k: {:.2f} MiB (limit {:.0f} MiB) {}\n", growth_mib, kMemoryLimitMiB,
               growth_mib <= kMemoryLimitMiB ? "ok" : "OVER");
    xcb_disconnect(c);
    // Restored before the child is stopped, so no later code is left with a display that is gone.
    setenv("DISPLAY", old.c_str(), 1);
    child->kill();
    (void)child->wait();
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr) {
        std::puts("preview_pass: not measured (no display; run under scripts/test-env.sh)");
        return 0;
    }
    cpu_figure();
    memory_figure();
    return 0;
}
