// X errors on the window library's connection: after each GLFW call the program makes
// that can swap Xlib's process-wide error handler (and after another library puts
// Xlib's own back), a request on a destroyed window fails on GLFW's display; the
// process goes on drawing and each kind of error is written once.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>

#include "capture/x_test_support.h"
#include "main/main_window.h"
#include "main/x_errors.h"

// Last: Xlib defines macros (None, Bool, ...) that clash with GoogleTest's names.
#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace kestrava {
namespace {

// A window made and destroyed at once, then mapped: BadWindow on GLFW's display.
void provoke_x_error() {
    Display* display = glfwGetX11Display();
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XMapWindow(display, gone);
    XSync(display, False);
}

// Clears the back buffer to a colour of the step and reads it back.
std::array<unsigned char, 4> draw(GLFWwindow* window, int step) {
    const float red = static_cast<float>(step % 5) / 4.0f;
    glClearColor(red, 0.5f, 1.0f - red, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::array<unsigned char, 4> pixel{};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    glfwSwapBuffers(window);
    return pixel;
}

TEST(XErrorsOnGlfwDisplay, ProgramGoesOnDrawingAfterEachCall) {
    const test::PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    keep_x_error_handler();
    testing::internal::CaptureStderr();

    WindowGeometry geometry;
    geometry.maximized = false;
    auto created = MainWindow::create(geometry);
    ASSERT_TRUE(created) << created.error();
    MainWindow& window = **created;
    glfwMakeContextCurrent(window.handle());
    glfwSwapInterval(1);
    GLFWcursor* hand = glfwCreateStandardCursor(GLFW_HAND_CURSOR);

    struct Step {
        std::string name;
        std::function<void()> call;
    };
    const Step steps[] = {
        {"glfwCreateWindow", [] {}},
        {"show", [&] { window.show(); }},
        {"glfwPollEvents", [] { glfwPollEvents(); }},
        {"glfwWaitEventsTimeout", [] { glfwWaitEventsTimeout(0.02); }},
        {"glfwPostEmptyEvent from another thread",
         [] {
             std::thread([] { glfwPostEmptyEvent(); }).join();
             glfwWaitEventsTimeout(1.0);
         }},
        {"glfwSetCursor", [&] { glfwSetCursor(window.handle(), hand); }},
        {"clipboard",
         [&] {
             glfwSetClipboardString(window.handle(), "kestrava");
             glfwGetClipboardString(window.handle());
         }},
        {"iconify and restore",
         [&] {
             window.iconify();
             glfwPollEvents();
             window.restore();
             glfwPollEvents();
         }},
        {"hide and show",
         [&] {
             window.hide();
             window.show();
             glfwPollEvents();
         }},
        {"a second window made and destroyed",
         [] {
             GLFWwindow* other = glfwCreateWindow(64, 64, "other", nullptr, nullptr);
             if (other != nullptr) glfwDestroyWindow(other);
         }},
        {"Xlib's default handler put back by another library", [] { XSetErrorHandler(nullptr); }},
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.call();
        // What the window loop does after every pass.
        keep_x_error_handler();
        const auto before = x_errors_seen();
        provoke_x_error();
        EXPECT_EQ(x_errors_seen(), before + 1);
        glfwMakeContextCurrent(window.handle());
        const auto pixel = draw(window.handle(), step);
        EXPECT_NEAR(pixel[0], (step % 5) * 255.0 / 4.0, 1.5);
        EXPECT_NEAR(pixel[1], 127.5, 1.5);
        ++step;
    }

    const std::string err = testing::internal::GetCapturedStderr();
    std::size_t reports = 0;
    for (auto at = err.find("X error 3 (request 8."); at != std::string::npos;
         at = err.find("X error 3 (request 8.", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 1u) << err;
    glfwDestroyCursor(hand);
    created->reset();
    // No glfwTerminate: it unloads the GL driver, whose own small allocations would
    // then show up as leaks of an unknown module.
}

}  // namespace
}  // namespace kestrava
