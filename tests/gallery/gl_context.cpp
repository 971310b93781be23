/*
 * Creates one hidden window in a static initialiser, asking for OpenGL 3.0, and makes its context
 * current on each call; a failed start is remembered and not retried.
 */
#include "gl_context.h"

#include <GLFW/glfw3.h>

namespace kestrava::test {

bool make_gl_context_current() {
    static GLFWwindow* const window = []() -> GLFWwindow* {
        if (glfwInit() != GLFW_TRUE) return nullptr;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        return glfwCreateWindow(64, 64, "gallery_tests", nullptr, nullptr);
    }();
    if (window == nullptr) return false;
    glfwMakeContextCurrent(window);
    return true;
}

}  // namespace kestrava::test
