// Helpers of the window tests of overlays and pop-up lists: a card window like the
// dialogs', a click in scenes drawn without a window around them, and brightness.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "theme/color.h"
#include "ui/frame_driver.h"

namespace kestrava::test {

// A window centred on the display, raised when it appears, as a dialog card is.
inline void card_window(const std::function<void()>& body, ImVec2 size = ImVec2(320, 200)) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(
        "##test_card", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    body();
    ImGui::End();
}

// A click at `at` in a scene drawn with no window around it: move, press and
// release, one pass each.
inline void click_raw(FrameDriver& driver, ImVec2 at, const std::function<void()>& draw) {
    driver.move_mouse(at);
    driver.frame_raw(draw);
    driver.press();
    driver.frame_raw(draw);
    driver.release();
    driver.frame_raw(draw);
}

inline int brightness(const Color& c) { return c.r + c.g + c.b; }

// The position of a window in the display order (back to front).
inline long display_order(const char* name) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    for (int i = 0; i < g.Windows.Size; ++i) {
        if (g.Windows[i] == window) return i;
    }
    return -1;
}

}  // namespace kestrava::test
