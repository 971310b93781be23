// The settings window in the frame driver over the App of the tests: each pass takes
// the settings copies from the engine as the window's pass does, draws the backdrop
// and the window, and writes the working copy back.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "engine/engine_queries.h"
#include "main/frame_pass.h"
#include "main/settings_overlay.h"
#include "main/settings_rules.h"
#include "ui/frame_driver.h"

namespace kestrava::test {

struct SettingsWindowFixture : AppFixture {
    std::unique_ptr<FrameDriver> driver = std::make_unique<FrameDriver>();
    FramePass pass;
    // Stands in for the running capture's settings when set.
    std::optional<Settings> running;
    // Runs after the pass took its copies and before the window draws.
    std::function<void()> after_copy;

    std::function<void()> draw = [this] {
        schedule.begin_pass();
        pass = FramePass{};
        pass.running = running ? running : running_settings(*app.engine);
        pass.working = app.engine->settings.get();
        pass.snapshot = pass.working;
        pass.params_differ = settings_footer_shown(pass.running, pass.working);
        if (after_copy) after_copy();
        if (app.settings_page != 0) settings_overlay(app, pass);
        write_back_settings(app, pass);
    };

    void SetUp() override {
        AppFixture::SetUp();
        app.settings_page = 1;
    }

    void use_display(ImVec2 display) {
        driver.reset();
        driver = std::make_unique<FrameDriver>(FrameDriver::Options{.display = display});
    }
    void frame() { driver->frame_raw(draw); }
    void frames(int n) { driver->frames(n, draw); }
    void click(std::string_view label, int nth = 0) { driver->click(label, draw, nth); }
    void click_at(ImVec2 at) { driver->click(at, draw); }
    const LoggedItem* item(std::string_view label) const { return driver->find_item(label); }
    // The navigation row with that label (a section caption may share it).
    const LoggedItem* nav_row(std::string_view label) const {
        for (const LoggedItem& logged : driver->all_items()) {
            if (logged.kind == WidgetKind::NavItem && logged.label == label) return &logged;
        }
        return nullptr;
    }
    bool nav_selected(std::string_view label) const {
        const LoggedItem* row = nav_row(label);
        return row != nullptr && (row->state & item_state::kOn) != 0;
    }

    // The child area of the window whose id is `id`, or none.
    ImGuiWindow* child(std::string_view id) const {
        const std::string part = "/" + std::string(id) + "_";
        for (ImGuiWindow* area : driver->context()->Windows) {
            if (std::string_view(area->Name).find(part) != std::string_view::npos && area->Active) {
                return area;
            }
        }
        return nullptr;
    }
};

}  // namespace kestrava::test
