// Unchanged frames through the real GLFW + OpenGL window on a private X server:
// not drawn nor swapped, the window keeping the last frame on the screen, and drawn
// again for a hover, a texture upload, a resize and an expose.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdint>
#include <vector>

#include "capture/x_test_support.h"
#include "main/gui_frame.h"
#include "main/redraw_gate.h"
#include "main/x_errors.h"
#include "theme/texture.h"

// Last: Xlib's macros clash with GoogleTest's names.
#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

namespace kestrava {
namespace {

std::vector<std::uint8_t> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    return rgba;
}

// The pixel the X server shows at (x, y) of the window, as 0xRRGGBB.
unsigned long shown_pixel(GLFWwindow* window, int x, int y) {
    Display* display = glfwGetX11Display();
    XImage* image = XGetImage(display, glfwGetX11Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFF;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

class WindowRedraw : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ready());
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        keep_x_error_handler();
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        window = glfwCreateWindow(400, 300, "redraw", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwMakeContextCurrent(window);
        glfwSwapInterval(0);
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplGlfw_InitForOpenGL(window, false);
        ImGui_ImplOpenGL3_Init("#version 130");
        redraw_when_damaged(window, &gate);

        picture.upload(2, 2, solid(0, 0, 255));
        frame.before_new_frame = [this] { ImGui::GetIO().MousePos = pointer; };
        frame.draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("##redraw", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorPos(ImVec2(20, 20));
            ImGui::Button("Apply", ImVec2(160, 40));
            ImGui::SetCursorPos(ImVec2(20, 100));
            ImGui::Image(picture.id(), ImVec2(64, 36));
            ImGui::End();
        };
    }

    void TearDown() override {
        if (context == nullptr) return;
        redraw_when_damaged(window, nullptr);
        picture = Texture();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(context);
        glfwDestroyWindow(window);
        // No glfwTerminate: it unloads the GL driver, whose own small allocations
        // would then show up as leaks of an unknown module.
    }

    // One pass as the window loop runs it; whether the frame was drawn (and swapped).
    bool pass() {
        glfwPollEvents();
        const bool drawn = run_gui_frame(window, 1.0f, frame, &gate);
        if (drawn) glfwSwapBuffers(window);
        glFinish();
        ++passes;
        drawn_count += drawn ? 1 : 0;
        return drawn;
    }

    // Passes until three in a row are left undrawn (the window manager's events of a
    // map or resize have come in by then).
    bool settle() {
        int quiet = 0;
        return test::wait_until([&] {
            quiet = pass() ? 0 : quiet + 1;
            return quiet >= 3;
        });
    }

    // Passes until one is drawn.
    bool drawn_within_limit() {
        return test::wait_until([&] { return pass(); });
    }

    const test::PrivateDesktop desktop;
    GLFWwindow* window = nullptr;
    ImGuiContext* context = nullptr;
    RedrawGate gate;
    Texture picture;
    GuiFrame frame;
    ImVec2 pointer{-FLT_MAX, -FLT_MAX};
    int passes = 0;
    int drawn_count = 0;
};

constexpr int kPictureX = 40;  // inside the picture, in window pixels
constexpr int kPictureY = 110;

TEST_F(WindowRedraw, UnchangedFramesAreNotDrawnAndTheWindowKeepsTheLast) {
    glfwShowWindow(window);
    ASSERT_TRUE(settle());
    const int drawn_before = drawn_count;
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(pass()) << "pass " << i;
    EXPECT_EQ(drawn_count, drawn_before);
    EXPECT_EQ(shown_pixel(window, kPictureX, kPictureY), 0x0000FFu);
}

TEST_F(WindowRedraw, HoverTextureUploadResizeAndExposeDrawAgain) {
    glfwShowWindow(window);
    ASSERT_TRUE(settle());

    pointer = ImVec2(100, 40);  // over the button
    EXPECT_TRUE(pass()) << "hover";
    ASSERT_TRUE(settle());

    picture.upload(2, 2, solid(0, 255, 0));  // in place: same size, same texture id
    EXPECT_TRUE(pass()) << "texture upload";
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown_pixel(window, kPictureX, kPictureY), 0x00FF00u);

    glfwSetWindowSize(window, 500, 360);
    EXPECT_TRUE(drawn_within_limit()) << "resize";
    ASSERT_TRUE(settle());
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 360);

    // Unmapped and mapped again: X has lost the window's pixels and says so with an
    // expose; the same frame is drawn once more.
    glfwHideWindow(window);
    ASSERT_TRUE(test::wait_until([&] {
        glfwPollEvents();
        return glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_FALSE;
    }));
    glfwShowWindow(window);
    EXPECT_TRUE(drawn_within_limit()) << "expose";
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown_pixel(window, kPictureX, kPictureY), 0x00FF00u);
}

TEST_F(WindowRedraw, WithoutAGateEveryFrameIsDrawn) {
    glfwShowWindow(window);
    for (int i = 0; i < 5; ++i) {
        glfwPollEvents();
        EXPECT_TRUE(run_gui_frame(window, 1.0f, frame)) << "pass " << i;
        glfwSwapBuffers(window);
    }
}

}  // namespace
}  // namespace kestrava
