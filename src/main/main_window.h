// The main window: the in-process GLFW window behind the WindowPort. Window
// commands run on the UI thread; other threads may ask hidden_or_minimised().
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "main/window_geometry.h"
#include "main/window_port.h"

struct GLFWwindow;

namespace kestrava {

class MainWindow final : public WindowPort {
   public:
    // Creates the window unmapped: title "Kestrava", class "kestrava", maximised
    // unless `restored` says otherwise, 1000x680 (scaled by the monitor's content
    // scale) or the restored size, with its icon and size limits. glfwInit has run.
    static std::expected<std::unique_ptr<MainWindow>, std::string> create(
        const WindowGeometry& restored);
    ~MainWindow() override;

    GLFWwindow* handle() const { return window_; }

    // Any thread.
    bool hidden_or_minimised() const { return !shown_.load() || iconified_.load(); }

    // The restored geometry as last seen (UI thread).
    WindowGeometry geometry() const;

    // Called on the UI thread when the remembered geometry changes.
    std::function<void()> on_geometry_change;

    bool shown() const override { return shown_.load(); }
    bool iconified() const override { return iconified_.load(); }
    bool focused() const override { return focused_.load(); }
    void hide() override;
    void show() override;
    void show_iconic() override;
    void iconify() override;
    void restore() override;
    void focus() override;
    bool take_close_request() override { return close_requested_.exchange(false); }
    void set_background(std::uint32_t rgb) override;

   private:
    explicit MainWindow(GLFWwindow* window, const WindowGeometry& restored);
    static MainWindow* of(GLFWwindow* window);
    void note_geometry();
    void apply_remembered();

    GLFWwindow* window_;
    WindowGeometry geometry_;
    std::atomic<bool> shown_{false};
    std::atomic<bool> iconified_{false};
    std::atomic<bool> close_requested_{false};
    std::atomic<bool> focused_{false};
};

// The primary monitor's content scale, clamped to 1..4.
float primary_content_scale();

}  // namespace kestrava
