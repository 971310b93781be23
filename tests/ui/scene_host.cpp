// scene_host: draws a registered scene through the program's own GL frame in a
// GLFW window of the scene's size (1280×720 unless it says otherwise) and writes the back buffer as
// PNG. Test-only.
//   scene_host SCENE OUT.png [--theme N] [--accent N] [--scale S] [--frames N]
//              [--mouse X,Y] [--print-items]
//   scene_host --list [FOLDER]   (the scenes whose goldens are in
//                                 tests/fixtures/FOLDER, default ui_goldens)
// The fixed font set of the golden images is used, whatever the environment says.
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "main/gui_frame.h"
#include "notify/toast_card_png.h"
#include "theme/accent.h"
#include "theme/fonts.h"
#include "theme/palette.h"
#include "theme/widget_log.h"
#include "ui/scene.h"

namespace {

using kestrava::test::Scene;
using kestrava::test::SceneOptions;

int usage() {
    std::fprintf(stderr,
                 "usage: scene_host SCENE OUT.png [--theme N] [--accent N] [--scale S] "
                 "[--frames N] [--mouse X,Y] [--print-items]\n       scene_host --list [FOLDER]\n");
    return 2;
}

// Parses the options after SCENE OUT.png over the scene's own; false on an error.
bool parse_options(int argc, char** argv, SceneOptions& options, bool& print_items) {
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--print-items") {
            print_items = true;
            continue;
        }
        if (value == nullptr) return false;
        ++i;
        if (arg == "--theme") {
            options.theme = std::strtoull(value, nullptr, 10);
        } else if (arg == "--accent") {
            options.accent = std::strtoull(value, nullptr, 10);
        } else if (arg == "--scale") {
            options.scale = std::strtof(value, nullptr);
        } else if (arg == "--frames") {
            options.frames = std::atoi(value);
        } else if (arg == "--mouse") {
            float x = 0;
            float y = 0;
            if (std::sscanf(value, "%f,%f", &x, &y) != 2) return false;
            options.mouse = ImVec2(x, y);
        } else {
            return false;
        }
    }
    return options.scale > 0 && options.frames > 0;
}

// The back buffer, bottom row first in GL, as an opaque image in the card layout.
kestrava::ToastCard read_back_buffer(int width, int height) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    kestrava::ToastCard image;
    image.width = static_cast<std::uint64_t>(width);
    image.height = static_cast<std::uint64_t>(height);
    image.pixels.resize(rgba.size());
    for (int y = 0; y < height; ++y) {
        const unsigned char* from =
            rgba.data() + static_cast<std::size_t>(height - 1 - y) * width * 4;
        unsigned char* to = image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            to[x * 4 + 0] = from[x * 4 + 2];
            to[x * 4 + 1] = from[x * 4 + 1];
            to[x * 4 + 2] = from[x * 4 + 0];
            to[x * 4 + 3] = 255;
        }
    }
    return image;
}

int run(const Scene& scene, const SceneOptions& options, bool print_items, const char* out) {
    kestrava::theme_index = options.theme;
    kestrava::accent_index = options.accent;
    if (glfwInit() != GLFW_TRUE) {
        std::fprintf(stderr, "scene_host: GLFW does not start (no display?)\n");
        return 1;
    }
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window =
        glfwCreateWindow(options.width, options.height, "scene_host", nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "scene_host: no OpenGL 3 window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);

    const kestrava::FontSet fonts(options.scale);
    (void)kestrava::create_gui_context(fonts);
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL3_Init("#version 130");
    kestrava::set_item_log(print_items);

    int width = 0;
    int height = 0;
    int pass = 0;
    kestrava::GuiFrame frame;
    frame.clear_color = {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 1.0f};
    frame.before_new_frame = [&] {
        // Fixed input and time, so every run draws the same frames.
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = options.mouse.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
        for (bool& down : io.MouseDown) down = false;
        io.MouseDown[1] = pass == options.secondary_press_pass;
    };
    frame.draw = scene.draw;
    for (; pass < options.frames; ++pass) {
        glfwPollEvents();
        kestrava::run_gui_frame(window, options.scale, frame);
        glfwGetFramebufferSize(window, &width, &height);
        if (pass + 1 < options.frames) glfwSwapBuffers(window);
    }
    glFinish();
    int status = 0;
    if (width != options.width || height != options.height) {
        std::fprintf(stderr, "scene_host: the window is %d×%d, not %d×%d\n", width, height,
                     options.width, options.height);
        status = 1;
    } else if (auto written = kestrava::write_card_png(read_back_buffer(width, height), out);
               !written) {
        std::fprintf(stderr, "scene_host: %s\n", written.error().c_str());
        status = 1;
    }
    if (print_items) {
        for (const kestrava::LoggedItem& item : kestrava::logged_items()) {
            std::printf("%s\n", kestrava::item_line(item).c_str());
        }
        std::fflush(stdout);
    }
    // No GL or GLFW teardown: glfwTerminate can wait on the X server for ever
    // (a selection-owner query), and the shot is already written.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

// Mesa's software driver keeps a few allocations past the end of the GL context;
// they are not ours, so leak checking is off in this host.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
    setenv("FONTCONFIG_FILE", KESTRAVA_UI_FONTS_CONF, 1);
    setenv("XDG_CACHE_HOME", KESTRAVA_UI_CACHE, 1);
    if ((argc == 2 || argc == 3) && std::string_view(argv[1]) == "--list") {
        const std::string_view folder = argc == 3 ? argv[2] : "ui_goldens";
        for (const Scene& scene : kestrava::test::scenes()) {
            if (scene.options.goldens == folder) std::printf("%s\n", scene.name.c_str());
        }
        return 0;
    }
    if (argc < 3) return usage();
    const Scene* scene = kestrava::test::find_scene(argv[1]);
    if (scene == nullptr) {
        std::fprintf(stderr, "scene_host: no scene \"%s\" (see --list)\n", argv[1]);
        return 2;
    }
    SceneOptions options = scene->options;
    bool print_items = false;
    if (!parse_options(argc, argv, options, print_items)) return usage();
    return run(*scene, options, print_items, argv[2]);
}
