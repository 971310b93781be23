// The sidebar in the frame driver: a side panel like the window's (250 points wide,
// the display's height, padding 10), the pass locals taken from the App's engine the
// way the pass takes them, and the repaint requests of the last drawn pass.
#pragma once

#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app_fixture.h"
#include "engine/engine_queries.h"
#include "main/frame_pass.h"
#include "main/save_button.h"
#include "main/sidebar.h"
#include "ui/frame_driver.h"

namespace kestrava::test {

struct SidebarFixture : AppFixture {
    static constexpr float kSideWidth = 250;
    static constexpr float kDisplayHeight = 720;

    FrameDriver driver;
    FramePass pass;
    // Replaces the save button state the pass would work out from the status.
    std::optional<SaveButtonState> save_state;

    std::function<void()> draw = [this] {
        schedule.begin_pass();
        pass = FramePass{};
        pass.running = running_settings(*app.engine);
        pass.working = app.engine->settings.get();
        pass.snapshot = pass.working;
        pass.status = app.engine->status.get();
        pass.save_button = save_state.value_or(save_button_state(pass.status, {}));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kSideWidth, kDisplayHeight));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
        ImGui::Begin("##side", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        draw_sidebar(app, pass);
        ImGui::End();
    };

    void frame() { driver.frame_raw(draw); }
    // Two passes: the bottom area takes its measured height in the second.
    void settle() {
        frame();
        frame();
    }
    // Press and release over the centre of the labelled item of the last pass.
    void click(const std::string& label) {
        const LoggedItem* found = driver.find_item(label);
        ASSERT_NE(found, nullptr) << "no item \"" << label << "\" to click";
        driver.move_mouse(found->centre());
        frame();
        driver.press();
        frame();
        driver.release();
        frame();
    }
    // Rests the pointer there; tooltips show from the pass after it came to rest.
    void hover(ImVec2 at) {
        driver.move_mouse(at);
        frame();
        frame();
    }
    // The delay of the earliest repaint the last pass asked for.
    std::optional<std::chrono::milliseconds> requested() const {
        const auto delay = requested_delay();
        if (!delay) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*delay);
    }
    const LoggedItem* item(const std::string& label) const { return driver.find_item(label); }
};

}  // namespace kestrava::test
