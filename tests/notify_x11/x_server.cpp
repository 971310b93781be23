/*
 * Starts the X programs the tests need as child processes, and sets up and inspects the display
 * over an xcb connection. An XServer runs Xvfb, learns its display number through a pipe and can
 * put it in DISPLAY; a Probe connects to whatever DISPLAY names, so the server has to come first.
 * The probe's writing methods wait for the server before they return, so another client that looks
 * afterwards sees the change. Its reading methods ask the server afresh, which lets wait_until
 * poll them. Start-up failures are recorded in the running test without ending it.
 */
#include "x_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace kestrava::test {

namespace {

// Owns a reply that xcb allocated with malloc and frees it on scope exit; null is allowed. Test it
// as a bool before using ->, and don't copy it, as both copies would free the same pointer.
template <typename T>
struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Starts argv[0], found through PATH, with its standard streams on /dev/null. If keep_fd is not
// negative, the child also gets it under the number as_fd. argv must not be empty.
Child spawn_with(const std::vector<std::string>& argv, int keep_fd, int as_fd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The duplicate does not inherit close-on-exec, so a descriptor opened with O_CLOEXEC reaches
    // the child under as_fd alone.
    if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, as_fd);
    pid_t pid = -1;
    // The child gets the environment as it is now, so an X client started after DISPLAY was set
    // connects to that server.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
        return Child();
    }
    return Child(pid);
}

}  // namespace

// Stops the process held so far, then takes the other's pid and clears it there, so one object
// alone signals and reaps the child. The self-check keeps an object from stopping its own process.
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// Asks with SIGTERM, polls for about 2 s (200 × 10 ms), then kills. Both ways reap the child and
// reset pid_, so a second call does nothing and a pid the system has reused is not signalled.
void Child::stop() {
    // kill with 0 or -1 would reach a whole process group or nearly all processes, so such values
    // must not get past here.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Blocks without a limit. Returns the exit code, or -1 if there is no process, waiting fails or a
// signal ended it.
int Child::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t done = waitpid(pid_, &status, 0);
    pid_ = -1;
    if (done < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Child spawn(const std::vector<std::string>& argv) { return spawn_with(argv, -1, -1); }

// A program that could not be started gives -1 too, because its Child holds no pid.
int run(const std::vector<std::string>& argv) { return spawn(argv).wait(); }

XServer::XServer(const std::string& size, bool set_display) {
    // The program ignores SIGPIPE; so does each test here. A toast still on screen
    // when the test ends writes to the server being shut down, which must give an
    // error the toast thread sees, not end the test's process.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    constexpr int kChildFd = 97;
    // With -displayfd Xvfb picks a free display itself and reports the number there. -noreset
    // keeps root properties and other state when the last client leaves.
    child_ = spawn_with({"Xvfb", "-displayfd", std::to_string(kChildFd), "-screen", "0",
                         size + "x24", "-nolisten", "tcp", "-noreset"},
                        fds[1], kChildFd);
    // Once this copy is closed Xvfb holds the write end, so its early death ends the pipe and the
    // read below returns 0 instead of leaving the loop to wait for the deadline.
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes round again, so the deadline is checked about
        // every 100 ms.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        // The number may arrive in pieces: "1", then "2\n". The newline marks it complete; without
        // it display 12 could be taken for 1.
        number.append(buffer, static_cast<std::size_t>(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        ADD_FAILURE() << "Xvfb did not report its display";
        return;
    }
    number.resize(number.find('\n'));
    display_ = ":" + number;
    if (set_display) setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() { child_.stop(); }

Probe::Probe() {
    int screen = 0;
    // xcb_connect returns an object even when it fails, so the destructor can disconnect in either
    // case.
    c_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c_)) {
        ADD_FAILURE() << "probe cannot connect to " << (getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return;
    }
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen_->root;
}

Probe::~Probe() { xcb_disconnect(c_); }

// The 0 makes the server create a missing atom. XCB_ATOM_NONE comes back only when there is no
// reply.
xcb_atom_t Probe::atom(const std::string& name) {
    xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c_, cookie, nullptr)};
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void Probe::set_cardinals(xcb_window_t window, const std::string& property,
                          const std::vector<std::uint32_t>& values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    // xcb buffers requests and the server handles those of one connection in order. Waiting for
    // any reply thus sends the change and shows it has been processed; the focus itself is of no
    // interest. The other writing methods end the same way.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Probe::set_atoms(xcb_window_t window, const std::string& property,
                      const std::vector<std::string>& values) {
    std::vector<xcb_atom_t> atoms;
    for (const auto& v : values) atoms.push_back(atom(v));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Probe::set_resources(const std::string& text) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()), text.data());
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// The work area starts at y = 32 and is 1080 - 32 = 1048 high, as if a 32 px panel lay along the
// top of a 1920 × 1080 screen.
void Probe::set_desktop(int dpi) {
    set_cardinals(root_, "_NET_CURRENT_DESKTOP", {0});
    set_cardinals(root_, "_NET_WORKAREA", {0, 32, 1920, 1048});
    set_resources("Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n");
}

xcb_window_t Probe::make_window(int x, int y, int width, int height, std::uint32_t rgb,
                                bool managed_full_screen) {
    xcb_window_t window = xcb_generate_id(c_);
    // The values must follow the order of the mask bits: back pixel, override-redirect, event
    // mask. An unmanaged window is override-redirect, so a window manager leaves its place and
    // size alone.
    const std::uint32_t values[] = {rgb, managed_full_screen ? 0u : 1u,
                                    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // A window manager reads the initial state when the window is mapped, so this must come before
    // the map request.
    if (managed_full_screen) set_atoms(window, "_NET_WM_STATE", {"_NET_WM_STATE_FULLSCREEN"});
    xcb_map_window(c_, window);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return window;
}

std::optional<xcb_window_t> Probe::active_window() {
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr)};
    // One window id is 4 bytes; an absent property has length 0. An id of 0 is returned as it is,
    // not as nullopt.
    if (!reply || xcb_get_property_value_length(reply.p) != 4) return std::nullopt;
    return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.p));
}

bool Probe::window_manager_running() {
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr)};
    return reply && xcb_get_property_value_length(reply.p) == 4;
}

// Writes the property as a window manager would, without moving the input focus or the stacking
// order.
void Probe::set_active(xcb_window_t window) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &window);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Probe::raise(xcb_window_t window) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// A compositing manager for screen 0 announces itself by owning this selection; with no owner the
// reply holds XCB_WINDOW_NONE.
bool Probe::compositor_running() {
    Freed<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        c_, xcb_get_selection_owner(c_, atom("_NET_WM_CM_S0")), nullptr)};
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Sends the monitors one at a time and stops at the first refusal, leaving the earlier ones in
// place. Monitors marked on_output are tied to the screen's first output, so it needs at least
// one.
bool Probe::set_monitors(const std::vector<TestMonitor>& monitors) {
    Freed<xcb_randr_get_screen_resources_current_reply_t> resources{
        xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr)};
    if (!resources || resources->num_outputs < 1) return false;
    const xcb_randr_output_t output =
        xcb_randr_get_screen_resources_current_outputs(resources.p)[0];
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const TestMonitor& m = monitors[i];
        xcb_randr_monitor_info_t info{};
        info.name = atom("KESTRAVA-TEST-" + std::to_string(i));
        info.primary = m.primary ? 1 : 0;
        info.nOutput = m.on_output ? 1 : 0;
        info.x = static_cast<std::int16_t>(m.x);
        info.y = static_cast<std::int16_t>(m.y);
        info.width = static_cast<std::uint16_t>(m.width);
        info.height = static_cast<std::uint16_t>(m.height);
        // Gives the size in millimetres at 96 dpi (25.4 mm to 96 px): 1920 px become 508 mm.
        info.width_in_millimeters = static_cast<std::uint32_t>(m.width) * 254 / 960;
        info.height_in_millimeters = static_cast<std::uint32_t>(m.height) * 254 / 960;
        // Sent by hand: libxcb-randr 1.15 leaves one part of this request unset, and
        // the connection then fails on a request "too long".
        xcb_randr_set_monitor_request_t header{};
        header.window = root_;
        xcb_protocol_request_t request{};
        request.count = 4;
        request.ext = &xcb_randr_id;
        request.opcode = XCB_RANDR_SET_MONITOR;
        request.isvoid = 1;
        // xcb_send_request uses the two entries before the pointer it is given, so the data starts
        // at parts[2] and the first two must exist. The count of 4 covers parts[2] to parts[5],
        // including the empty ones.
        iovec parts[6] = {};
        parts[2] = {&header, sizeof header};
        parts[3] = {nullptr, 0};
        parts[4] = {&info, sizeof info};
        parts[5] = {const_cast<xcb_randr_output_t*>(&output), m.on_output ? sizeof output : 0};
        xcb_void_cookie_t cookie{xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &request)};
        // Waits for the server's verdict; null means the request was accepted.
        Freed<xcb_generic_error_t> error{xcb_request_check(c_, cookie)};
        if (error || xcb_connection_has_error(c_)) return false;
    }
    return true;
}

// The 1 asks for active monitors only. An empty result can also mean the request failed.
std::vector<TestMonitor> Probe::monitors() {
    std::vector<TestMonitor> out;
    Freed<xcb_randr_get_monitors_reply_t> reply{
        xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr)};
    if (!reply) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.p); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        out.push_back({it.data->x, it.data->y, it.data->width, it.data->height,
                       it.data->primary != 0, it.data->nOutput > 0});
    }
    return out;
}

// The ids come in stacking order, bottom first, and are copied because the reply is freed on
// return.
std::vector<xcb_window_t> Probe::root_children() {
    std::vector<xcb_window_t> out;
    Freed<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr)};
    if (!tree) return out;
    xcb_window_t* children = xcb_query_tree_children(tree.p);
    out.assign(children, children + xcb_query_tree_children_length(tree.p));
    return out;
}

// Finds toasts among the root's direct children by WM_CLASS, mapped or not, so callers check
// viewable themselves.
std::vector<ToastInfo> Probe::toasts() {
    std::vector<ToastInfo> out;
    xcb_atom_t type_atom = atom("_NET_WM_WINDOW_TYPE");
    for (xcb_window_t w : root_children()) {
        Freed<xcb_get_property_reply_t> cls{xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr)};
        if (!cls) continue;
        std::string value(static_cast<const char*>(xcb_get_property_value(cls.p)),
                          static_cast<std::size_t>(xcb_get_property_value_length(cls.p)));
        // WM_CLASS is two strings, each with its closing NUL: 2 × (15 + 1) = 32 bytes. The length
        // must be given, or the string would end at the first NUL.
        if (value != std::string("KestravaOverlay\0KestravaOverlay\0", 32)) continue;
        ToastInfo info;
        info.id = w;
        Freed<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr)};
        Freed<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr)};
        Freed<xcb_shape_get_rectangles_reply_t> input{xcb_shape_get_rectangles_reply(
            c_, xcb_shape_get_rectangles(c_, w, XCB_SHAPE_SK_INPUT), nullptr)};
        Freed<xcb_get_property_reply_t> type{xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, type_atom, XCB_ATOM_ATOM, 0, 4), nullptr)};
        if (!geometry || !attributes) continue;  // it went meanwhile
        info.x = geometry->x;
        info.y = geometry->y;
        info.width = geometry->width;
        info.height = geometry->height;
        info.depth = geometry->depth;
        info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        info.override_redirect = attributes->override_redirect != 0;
        // Zero rectangles means the window takes no pointer input and clicks fall through to what
        // lies below.
        if (input) info.input_rects = xcb_shape_get_rectangles_rectangles_length(input.p);
        // Four bytes is exactly one atom; with several types or none, window_type is left unset.
        if (type && xcb_get_property_value_length(type.p) == 4) {
            xcb_atom_t a = *static_cast<xcb_atom_t*>(xcb_get_property_value(type.p));
            Freed<xcb_get_atom_name_reply_t> name{
                xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr)};
            if (name) {
                info.window_type.assign(
                    xcb_get_atom_name_name(name.p),
                    static_cast<std::size_t>(xcb_get_atom_name_name_length(name.p)));
            }
        }
        out.push_back(info);
    }
    return out;
}

// Reading from the root includes the windows drawn over it, so this is the colour seen on screen.
std::uint32_t Probe::root_pixel(int x, int y) {
    Freed<xcb_get_image_reply_t> image{xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr)};
    // A real colour has a zero top byte, so this value cannot be mistaken for one.
    if (!image || xcb_get_image_data_length(image.p) < 4) return 0xFFFFFFFF;
    const std::uint8_t* p = xcb_get_image_data(image.p);
    // The bytes lie blue, green, red: 99 66 33 becomes 0x336699.
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Drains the queue without blocking and drops other events, such as exposures. A press is
// therefore reported once, to whichever call comes first.
std::vector<xcb_window_t> Probe::take_presses() {
    std::vector<xcb_window_t> out;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        // The mask removes the bit that marks events sent by another client.
        if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
            out.push_back(reinterpret_cast<xcb_button_press_event_t*>(event)->event);
        }
        std::free(event);
    }
    return out;
}

// Checks the condition before the clock, so it runs at least once even for a zero or negative
// limit. A slow condition can overrun the limit, since it is not interrupted.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Returns once the selection is owned, so a toast shown afterwards meets a running compositor.
// After 10 s without one it records a failure but still hands back the child, for the caller to
// stop.
Child start_compositor(Probe& probe) {
    Child child = spawn({"xcompmgr", "-n"});
    bool up = wait_until([&] { return probe.compositor_running(); }, std::chrono::seconds(10));
    if (!up) ADD_FAILURE() << "xcompmgr did not take the compositing selection";
    return child;
}

}  // namespace kestrava::test
