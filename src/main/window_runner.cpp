/*
 * Starts GLFW, Dear ImGui, the fonts, the window and the application object, then loops without
 * end: wait for a deadline or an event, run queued commands and the logic, and draw if the window
 * is shown and not minimised. The input and settings callbacks are plain functions without
 * captures, so they share state with the loop through one static object. The window's geometry
 * travels through ImGui's settings text, read before the window is made and written back when
 * ImGui asks for a save. The setup steps depend on each other's results, so their order matters.
 */
#include "main/window_runner.h"

#include <imgui.h>
#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "main/app.h"
#include "main/gui_frame.h"
#include "main/key_latch.h"
#include "main/main_window.h"
#include "main/session_end.h"
#include "main/window_geometry.h"
#include "main/x_errors.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"

// Last: Xlib defines macros (Always, None, ...) that clash with our names.
#include <X11/Xlib.h>

namespace kestrava {

namespace {

constexpr std::string_view kIniName = "imgui.ini";

// State the GLFW and ImGui callbacks reach.
struct LoopState {
    KeyLatch latch;
    bool input_seen = false;
    WindowGeometry geometry;  // read from imgui.ini, then kept by the window
    MainWindow* window = nullptr;
    float scale = 1;        // pixels per point, fixed for the run
    RedrawGate redraw;      // leaves frames that show nothing new undrawn
    bool drawable = false;  // shown and not minimised at the last pass
};

// Set at the start of run_main_window, before a callback that uses it is installed; the callbacks
// don't check it for null.
LoopState* loop_state = nullptr;

// The text is copied because GLFW owns it and keeps it only until its next error.
std::string glfw_error() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description != nullptr ? description : "GLFW could not start";
}

// ImGui hands the entry returned here to geometry_line with each line of the section; null makes
// it skip the section.
void* geometry_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
    return std::strcmp(name, "Window") == 0 ? &loop_state->geometry : nullptr;
}

void geometry_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    read_geometry_line(*static_cast<WindowGeometry*>(entry), line);
}

void geometry_write(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const WindowGeometry geometry =
        loop_state->window != nullptr ? loop_state->window->geometry() : loop_state->geometry;
    // Gives "[Kestrava][Window]". On loading, ImGui finds the handler by the hash of the first
    // part and passes the second to geometry_open as the name.
    out->appendf("[%s][Window]\n", handler->TypeName);
    const std::string lines = geometry_lines(geometry);
    out->append(lines.data(), lines.data() + lines.size());
    out->append("\n");
}

// Has to run before load_ini, since ImGui skips sections whose type has no handler. TypeHash must
// be the hash of TypeName, because the lookup goes by the hash.
void add_geometry_handler() {
    ImGuiSettingsHandler handler;
    handler.TypeName = "Kestrava";
    handler.TypeHash = ImHashStr("Kestrava");
    handler.ReadOpenFn = geometry_open;
    handler.ReadLineFn = geometry_line;
    handler.WriteAllFn = geometry_write;
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(handler);
}

// A file that cannot be opened leaves the default geometry and layout in place.
void load_ini(const std::filesystem::path& file) {
    std::FILE* in = std::fopen(file.c_str(), "rbe");
    if (in == nullptr) return;
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    // Keeps at most 1 MiB: after 256 full blocks of 4096 bytes the text holds 1048576 bytes, the
    // next block is read but not appended, and only the start of a longer file is parsed.
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0 && text.size() < (1u << 20)) {
        text.append(buffer, n);
    }
    std::fclose(in);
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

void save_ini(const std::filesystem::path& file) {
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    if (const auto written = write_file_atomic(file, std::string_view(text, size)); !written) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), os_error_text(written.error()).c_str());
    }
    // ImGui leaves this flag for the program to clear. It is cleared after a failed write too, so
    // the error is not repeated in every frame; the next change to the settings asks for a save
    // again.
    ImGui::GetIO().WantSaveIniSettings = false;
}

KeyAction key_action(int action) {
    if (action == GLFW_PRESS) return KeyAction::Press;
    if (action == GLFW_REPEAT) return KeyAction::Repeat;
    return KeyAction::Release;
}

// Installed before the ImGui backend, which chains to them.
void install_input_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow*, int key, int, int action, int) {
        loop_state->latch.record(key, key_action(action));
        loop_state->input_seen = true;
    });
    glfwSetMouseButtonCallback(window,
                               [](GLFWwindow*, int, int, int) { loop_state->input_seen = true; });
    glfwSetScrollCallback(window,
                          [](GLFWwindow*, double, double) { loop_state->input_seen = true; });
    glfwSetCharCallback(window, [](GLFWwindow*, unsigned int) { loop_state->input_seen = true; });
    glfwSetCursorPosCallback(window,
                             [](GLFWwindow*, double, double) { loop_state->input_seen = true; });
}

// Xlib exits the process if this handler returns, so end_session is the last chance to end the
// session in order.
int x_connection_lost(Display*) { end_session(); }

// Keys the latch holds are marked down for this frame and set back to their physical state after
// rendering, so a key that is already released counts as down for this one frame only.
void draw_frame(App& app, MainWindow& window, LoopState& state, RepaintSchedule& schedule) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui takes this as the countdown's length when settings become dirty, so a changed interval
    // leaves a running countdown alone. The cap turns 48 hours into 86400 seconds.
    io.IniSavingRate = static_cast<float>(
        std::chrono::duration<double>(
            std::min<std::chrono::nanoseconds>(app.auto_save_interval(), std::chrono::hours(24)))
            .count());
    const KeyLatch::Frame keys = state.latch.begin_frame();
    GuiFrame frame;
    frame.before_new_frame = [&] {
        // A window destroyed behind our back leaves GLFW's size reads undefined (its
        // request fails); ImGui stops the program on a negative size, an empty one
        // draws nothing.
        io.DisplaySize.x = std::max(io.DisplaySize.x, 0.0f);
        io.DisplaySize.y = std::max(io.DisplaySize.y, 0.0f);
        for (const int key : keys.held) {
            // GLFW reports an unknown key as -1, which would index before the array.
            if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = true;
        }
    };
    frame.draw = [&] { app.ui(); };
    frame.after_render = [&] {
        for (const int key : keys.held) {
            if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) {
                io.KeysDown[key] = state.latch.physically_down(key);
            }
        }
    };
    frame.clear_color = app.clear_color();
    // An unchanged frame is not swapped either: the window keeps the one it shows.
    if (run_gui_frame(window.handle(), state.scale, frame, &state.redraw)) {
        glfwSwapBuffers(window.handle());
    }
    if (keys.pass_again) schedule.request_pass_now();
}

}  // namespace

std::string run_main_window(const WindowRunnerOptions& options) {
    if (glfwInit() != GLFW_TRUE) return glfw_error();
    keep_x_error_handler();
    static LoopState state;
    loop_state = &state;

    IMGUI_CHECKVERSION();
    state.scale = primary_content_scale();
    // The fonts bake while the window is made; the theme is installed before the
    // application object.
    static std::unique_ptr<const FontSet> fonts;
    // Nothing may read the fonts before baker.join() below. If the window cannot be made, the
    // early return joins the thread too, through the jthread's destructor.
    std::jthread baker([scale = state.scale] { fonts = std::make_unique<const FontSet>(scale); });
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no file name ImGui neither loads nor saves by itself; it raises WantSaveIniSettings and
    // the loop calls save_ini.
    io.IniFilename = nullptr;
    add_geometry_handler();
    const auto ini_file = options.data_folder / kIniName;
    load_ini(ini_file);

    auto created = MainWindow::create(state.geometry);
    if (!created) return created.error();
    std::unique_ptr<MainWindow> window = std::move(*created);
    state.window = window.get();
    // Only starts ImGui's save countdown, and does nothing to one already running, so the many
    // changes of a single drag end in one write.
    window->on_geometry_change = [] { ImGui::MarkIniSettingsDirty(); };

    // The swap interval and the OpenGL backend below act on the current context, so this comes
    // first.
    glfwMakeContextCurrent(window->handle());
    glfwSwapInterval(1);
    install_input_callbacks(window->handle());
    redraw_when_damaged(window->handle(), &state.redraw);
    ImGui_ImplGlfw_InitForOpenGL(window->handle(), true);
    ImGui_ImplOpenGL3_Init("#version 130");

    baker.join();
    adopt_font_set(*fonts);

    // The loop may be asleep in glfwWaitEvents; an empty event, which GLFW lets any thread post,
    // wakes it.
    static RepaintSchedule schedule(std::chrono::steady_clock::now, [] { glfwPostEmptyEvent(); });
    static UiQueue queue([] { glfwPostEmptyEvent(); });

    auto app = App::create(AppStart{.window = *window,
                                    .schedule = schedule,
                                    .queue = queue,
                                    .args = options.args,
                                    .tray_icon_folder = options.tray_icon_folder,
                                    .data_folder = options.data_folder,
                                    .update_endpoint = options.update_endpoint,
                                    .youtube_service = options.youtube_service});
    // After GTK has set its own: a vanished window is logged, a lost X server ends
    // the session.
    keep_x_error_handler();
    XSetIOErrorHandler(x_connection_lost);
    if (options.after_app) options.after_app(queue, schedule);
    if (!app->starts_hidden()) window->show();

    // The first pass skips the wait, so the first frame needs no event.
    for (bool first = true;; first = false) {
        if (!first) {
            if (const auto wait = schedule.wait_time()) {
                // A wait of zero still polls, so pending events are taken in before the pass. A
                // wait of 250 ms becomes a timeout of 0.25 seconds, and without a deadline only an
                // event ends the sleep.
                if (wait->count() == 0) {
                    glfwPollEvents();
                } else {
                    glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
                }
            } else {
                glfwWaitEvents();
            }
            keep_x_error_handler();
        }
        schedule.begin_pass();
        for (const UiCommand command : queue.take_all()) app->on_command(command);
        app->logic();
        // Cleared in every pass, drawn or not, so input to a window that is not drawn causes no
        // extra pass later.
        const bool input = std::exchange(state.input_seen, false);
        const bool drawable = window->shown() && !window->iconified();
        // Shown or restored: what X kept of the window is not to be trusted.
        if (drawable && !std::exchange(state.drawable, drawable)) state.redraw.force();
        // Needed for the hidden case: the condition above stops at a false drawable and never
        // reaches its exchange.
        state.drawable = drawable;
        if (drawable) {
            draw_frame(*app, *window, state, schedule);
            if (io.WantSaveIniSettings) save_ini(ini_file);
            // ImGui counts this timer down only while frames are drawn. Without a pass requested
            // for its end, an idle window would put off the save until some other event.
            const float dirty = ImGui::GetCurrentContext()->SettingsDirtyTimer;
            if (dirty > 0.0f) {
                schedule.request_pass_within(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::duration<float>(dirty)));
            }
            // Some ImGui widgets show the effect of input only one frame later. The flag was
            // cleared above, so the extra pass does not ask for another.
            if (input) schedule.request_pass_now();
        }
        keep_x_error_handler();
    }
}

}  // namespace kestrava
