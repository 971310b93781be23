// Runs our widgets in a real ImGui context without a window: frames with scripted
// mouse, keyboard, text and clipboard input, the item log of each pass to find
// widgets by label, and a probe of the last frame's draw data.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "theme/widget_log.h"
#include "ui/draw_probe.h"

namespace kestrava::test {

class FrameDriver {
   public:
    struct Options {
        ImVec2 display{1280, 720};
        float scale = 1;
        std::size_t theme = 0, accent = 0;
    };
    // The font set is built once per scale and shared; the theme and accent
    // indices are set for the driver's life and restored afterwards.
    FrameDriver();
    explicit FrameDriver(Options options);
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // `draw` runs inside the full-display window "##scene" (padding 16).
    void frame(const std::function<void()>& draw);
    // `draw` runs with no window around it: for overlays and page code.
    void frame_raw(const std::function<void()>& draw);
    void frames(int n, const std::function<void()>& draw);
    // DeltaTime of the next frame (1/60 otherwise).
    void advance(float seconds);

    void move_mouse(ImVec2 points);
    void press(int button = 0);
    void release(int button = 0);
    // Move; frame; press; frame; release; frame.
    void click(ImVec2 at, const std::function<void()>& draw);
    // The same at the centre of the nth logged item with that label (of the last
    // frame; one frame is drawn first when none was).
    void click(std::string_view label, const std::function<void()>& draw, int nth = 0);
    // A GLFW key code: down for one frame, up the next. `mods` are GLFW_MOD_* bits.
    void key(int glfw_key, const std::function<void()>& draw, int mods = 0);
    // Characters as the GLFW backend passes them (UTF-16 units), in one frame.
    void type(std::string_view utf8, const std::function<void()>& draw);
    // Puts the text on the clipboard and presses Ctrl+V.
    void paste(std::string_view utf8, const std::function<void()>& draw);
    const std::string& clipboard() const { return clipboard_; }

    // Items of the last frame. item() fails the test when there is no such item.
    const LoggedItem& item(std::string_view label, int nth = 0) const;
    const LoggedItem* find_item(std::string_view label, int nth = 0) const;
    std::vector<LoggedItem> items(WidgetKind kind) const;
    const std::vector<LoggedItem>& all_items() const { return items_; }
    ImGuiMouseCursor cursor() const { return cursor_; }
    const DrawProbe& drawn() const { return probe_; }
    ImGuiContext* context() const { return context_; }

   private:
    void run(const std::function<void()>& draw, bool in_window);

    Options options_;
    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_context_ = nullptr;
    std::size_t saved_theme_ = 0;
    std::size_t saved_accent_ = 0;
    float next_delta_ = 1.0f / 60.0f;
    ImVec2 mouse_{-1, -1};
    bool buttons_[5] = {};
    std::string clipboard_;
    std::vector<LoggedItem> items_;
    ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
    DrawProbe probe_;
    int frame_count_ = 0;
};

// The raster of the last frame of the driver goes to the artefacts folder
// ($KESTRAVA_TEST_SCRATCH/artefacts/ui) when the test has failed by then; the
// driver does it in its destructor.
std::string ui_artefacts_folder();

}  // namespace kestrava::test
