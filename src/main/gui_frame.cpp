/*
 * Builds an ImGui frame, reduces its draw data and sends it to OpenGL unless a redraw gate
 * declines it. run_gui_frame first lets the backends fill in the display state, rescales that to
 * points, and then runs the caller's hooks around NewFrame and Render. The gate is shared with the
 * window callbacks, which force a redraw through one file-wide pointer.
 */
#include "main/gui_frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "main/frame_hash.h"
#include "theme/backdrop_fold.h"
#include "theme/covered_area.h"
#include "theme/style.h"
#include "theme/texture.h"
#include "theme/widget_log.h"

namespace kestrava {

namespace {

// GLFW takes plain function pointers, so the callbacks cannot capture the gate and reach it here.
// The gate must outlive its registration.
RedrawGate* damaged_gate = nullptr;

void force_redraw() {
    if (damaged_gate != nullptr) damaged_gate->force();
}

}  // namespace

ImGuiContext* create_gui_context(const FontSet& fonts) {
    ImGuiContext* context = ImGui::CreateContext(fonts.atlas());
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().IniFilename = nullptr;
    install_theme(fonts);
    return context;
}

void adopt_font_set(const FontSet& fonts) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts != fonts.atlas()) {
        // The order matters: the old atlas is deleted while the flag still describes it, and
        // clearing the flag afterwards stops the context from deleting the set's atlas when it is
        // destroyed.
        if (context.FontAtlasOwnedByContext) IM_DELETE(io.Fonts);
        io.Fonts = fonts.atlas();
        context.FontAtlasOwnedByContext = false;
    }
    install_theme(fonts);
}

void apply_display_scale(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    // Going through pixels makes the result independent of the backend's own scale: 800 units at
    // framebuffer scale 2 are 1600 pixels, which at scale 1.25 become 1280 points.
    const ImVec2 pixels(io.DisplaySize.x * io.DisplayFramebufferScale.x,
                        io.DisplaySize.y * io.DisplayFramebufferScale.y);
    io.DisplaySize = ImVec2(pixels.x / scale, pixels.y / scale);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
    }
}

void redraw_when_damaged(GLFWwindow* window, RedrawGate* gate) {
    damaged_gate = gate;
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { force_redraw(); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int, int) { force_redraw(); });
}

bool run_gui_frame(GLFWwindow* window, float scale, const GuiFrame& frame, RedrawGate* gate) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    apply_display_scale(scale);
    // A window destroyed behind our back leaves GLFW's size reads undefined (its
    // request fails); ImGui stops the program on a negative size, an empty one draws
    // nothing.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize.x = std::max(io.DisplaySize.x, 0.0f);
    io.DisplaySize.y = std::max(io.DisplaySize.y, 0.0f);
    if (frame.before_new_frame) frame.before_new_frame();
    ImGui::NewFrame();
    if (frame.draw) frame.draw();
    ImGui::Render();
    // These steps receive the draw data before the fingerprint is taken, so the gate compares what
    // would really be drawn, with the clear colour as it stands after folding.
    leave_out_covered(*ImGui::GetDrawData());
    std::array<float, 4> clear = frame.clear_color;
    fold_backdrops(*ImGui::GetDrawData(), clear);
    print_logged_items();
    if (frame.after_render) frame.after_render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    const auto& c = clear;
    if (gate != nullptr) {
        const FrameTarget target{width, height, {c[0], c[1], c[2], 1.0f}};
        const FrameKey key{frame_fingerprint(*ImGui::GetDrawData(), target), texture_generation()};
        if (!gate->should_draw(key)) return false;
    }
    glViewport(0, 0, width, height);
    glClearColor(c[0], c[1], c[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return true;
}

}  // namespace kestrava
