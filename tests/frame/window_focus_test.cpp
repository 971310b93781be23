// The main window knows whether it has the input focus from the focus events, also
// once the toolkit's GLFW backend has put its own handler in front of ours.
#include <backends/imgui_impl_glfw.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "capture/x_test_support.h"
#include "main/main_window.h"
#include "main/x_errors.h"

// Last: Xlib's macros clash with GoogleTest's names.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace kestrava {
namespace {

// Handles the window system's events until `done` holds or 10 s pass.
bool events_until(const std::function<bool()>& done) {
    return test::wait_until([&] {
        glfwWaitEventsTimeout(0.02);
        return done();
    });
}

TEST(MainWindowFocus, FollowsFocusEventsBehindTheToolkitBackend) {
    const test::PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    keep_x_error_handler();
    {
        WindowGeometry geometry;
        geometry.maximized = false;
        auto created = MainWindow::create(geometry);
        ASSERT_TRUE(created) << created.error();
        MainWindow& window = **created;
        ImGuiContext* context = ImGui::CreateContext();
        ImGui_ImplGlfw_InitForOpenGL(window.handle(), true);
        EXPECT_FALSE(window.focused()) << "not mapped yet";

        window.show();
        window.focus();
        EXPECT_TRUE(events_until([&] { return window.focused(); }));

        // Another window takes the focus; the toolkit hears of it too.
        glfwDefaultWindowHints();
        GLFWwindow* other = glfwCreateWindow(200, 150, "other", nullptr, nullptr);
        ASSERT_NE(other, nullptr);
        glfwFocusWindow(other);
        EXPECT_TRUE(events_until([&] { return !window.focused(); }));
        EXPECT_TRUE(ImGui::GetIO().AppFocusLost);

        window.focus();
        EXPECT_TRUE(events_until([&] { return window.focused(); }));

        glfwDestroyWindow(other);
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(context);
    }
    // No glfwTerminate: it unloads the GL driver, whose own small allocations would
    // then show up as leaks of an unknown module.
}

}  // namespace
}  // namespace kestrava
