// Small helpers the widget tests share: a region of a fixed width, pixel
// comparisons with the blend tolerance, and a card window like the dialogs'.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "theme/color.h"
#include "ui/draw_probe.h"
#include "ui/frame_driver.h"

namespace kestrava::test {

// Runs `draw` in a child region exactly `width` wide (no padding), at the scene's
// cursor.
inline void in_width(float width, const std::function<void()>& draw) {
    ImGui::BeginChild("##width", ImVec2(width, 300), false, ImGuiWindowFlags_NoScrollbar);
    draw();
    ImGui::EndChild();
}

inline bool near(const Color& a, const Color& b, int tolerance = 1) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// White at alpha a (premultiplied) painted over an opaque colour.
inline Color white_over(const Color& base, int a) {
    auto blend = [a](int c) { return static_cast<std::uint8_t>(c + ((255 - c) * a + 127) / 255); };
    return Color{blend(base.r), blend(base.g), blend(base.b), 255};
}

inline int brightness(const Color& p) { return p.r + p.g + p.b; }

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

// A click at `at` in scenes drawn with no window around them: move, press and
// release, one pass each.
inline void click_raw(FrameDriver& driver, ImVec2 at, const std::function<void()>& draw) {
    driver.move_mouse(at);
    driver.frame_raw(draw);
    driver.press();
    driver.frame_raw(draw);
    driver.release();
    driver.frame_raw(draw);
}

}  // namespace kestrava::test
