// A settings page in the frame driver: the pass's own steps around it (the working
// copy, the hotkey capture, the write-back and the quiet save) with a real engine,
// the page drawn as the settings window's content column draws it.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "app_fixture.h"
#include "main/frame_pass.h"
#include "main/settings_window.h"
#include "notify/notify.h"
#include "ui/frame_driver.h"

namespace kestrava::test {

struct PageFixture : AppFixture {
    FrameDriver driver{FrameDriver::Options{ImVec2(1000, 2000)}};

    void SetUp() override {
        AppFixture::SetUp();
        window.is_shown = true;
        window.is_focused = true;
        text_focus_seen = false;
        app.rescan = false;
        app.focused = true;
    }
    void TearDown() override {
        toasts_enabled = true;
        AppFixture::TearDown();
    }

    std::function<void()> draw = [this] {
        schedule.begin_pass();
        FramePass pass;
        begin_frame_pass(app, pass);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 2000));
        ImGui::Begin("##page", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        settings_page_content(app, pass.working);
        ImGui::End();
        end_frame_pass(app, pass);
    };

    void open(std::uint8_t page) {
        app.settings_page = page;
        driver.frame_raw(draw);
    }
    void frame() { driver.frame_raw(draw); }
    void click_at(ImVec2 at) {
        driver.move_mouse(at);
        frame();
        driver.press();
        frame();
        driver.release();
        frame();
        frame();  // what the click changed shows in the next pass
    }
    void click(const std::string& label, int nth = 0) {
        const LoggedItem* found = driver.find_item(label, nth);
        ASSERT_NE(found, nullptr) << "no item \"" << label << "\" to click";
        click_at(found->centre());
    }
    // Characters typed into the focused field in one pass.
    void type(std::string_view ascii) {
        ImGui::SetCurrentContext(driver.context());
        for (char c : ascii) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        frame();
    }
    bool shown(const std::string& label) const { return driver.find_item(label) != nullptr; }
    // The entries of the combo with that id, opened and closed again.
    std::vector<std::string> combo_entries(const std::string& id) {
        click(id);
        std::vector<std::string> entries;
        for (const LoggedItem& item : driver.items(WidgetKind::ComboEntry))
            entries.push_back(item.label);
        click_at(ImVec2(990, 1990));  // outside the list, which closes it
        return entries;
    }
    void edit(const std::function<void(Settings&)>& change) {
        auto settings = app.engine->settings.lock();
        change(*settings);
    }
};

}  // namespace kestrava::test
