#include "main/settings_window.h"

#include <imgui_internal.h>

#include <cfloat>

#include "main/app.h"
#include "main/frame_pass.h"
#include "main/settings_footer.h"
#include "main/settings_pages.h"
#include "main/settings_rules.h"
#include "theme/nav_and_keys.h"
#include "theme/palette.h"
#include "theme/section_caption.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kCornerRadius = 12;
constexpr float kNavPanelWidth = 260;
constexpr float kContentLeft = 284;
constexpr float kContentTop = 28;
constexpr float kContentRightGap = 68;
constexpr float kFooterTopGap = 72;
constexpr float kFooterBottomGap = 14;
constexpr float kFooterRightGap = 24;
constexpr float kFooterInset = 16;

// A child area at an absolute rectangle, without background, border or padding
// unless `padding` is given.
bool begin_child_at(const char* id, ImVec2 min, ImVec2 max, ImGuiWindowFlags flags,
                    ImVec2 padding = ImVec2(0, 0)) {
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    const bool shown = ImGui::BeginChild(
        id, ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)), false,
        flags | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    return shown;
}

// The round "ESC" control at the top right of the window: true when clicked.
bool close_control(ImVec2 min, float width) {
    const ImRect area(ImVec2(min.x + width - 64, min.y + 20),
                      ImVec2(min.x + width - 24, min.y + 78));
    Interaction item = allocate_rect(area, widget_id(WidgetKind::CloseControl));
    sense_click(item);
    if (item.visible) {
        ImDrawList* p = painter();
        const Color colour = theme_color(item.hovered ? 13 : 11);
        const ImVec2 c(min.x + width - 44, min.y + 38);
        p->AddCircle(c, 16, to_imgui(colour), 0, 2);
        p->AddLine(ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), to_imgui(colour), 2);
        p->AddLine(ImVec2(c.x - 5, c.y + 5), ImVec2(c.x + 5, c.y - 5), to_imgui(colour), 2);
        const ImVec2 caption = text_size(Family::Bold, 12, "ESC");
        paint_text(p, ImVec2(c.x - caption.x / 2, min.y + 64 - caption.y / 2), Family::Bold, 12,
                   theme_color(12), "ESC");
    }
    log_widget(item, WidgetKind::CloseControl, "ESC");
    return item.clicked;
}

}  // namespace

void settings_window(ImVec2 size, App& app, bool& close, FramePass& pass) {
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImDrawList* p = ImGui::GetWindowDrawList();
    // The outline lies 1 point outside the area.
    p->PushClipRectFullScreen();
    p->AddRectFilled(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1),
                     to_imgui(theme_color(8)), kCornerRadius);
    p->AddRectFilled(min, max, to_imgui(theme_color(0)), kCornerRadius);
    p->AddRectFilled(min, ImVec2(min.x + kNavPanelWidth, max.y), to_imgui(theme_color(1)),
                     kCornerRadius, ImDrawFlags_RoundCornersLeft);
    p->PopClipRect();

    if (begin_child_at("settings_nav", ImVec2(min.x + 12, min.y + 16),
                       ImVec2(min.x + kNavPanelWidth - 12, max.y - 16),
                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        settings_nav(app.settings_page);
    }
    ImGui::EndChild();

    if (close_control(min, size.x)) close = true;

    // One scroll area for every page, so its position stays across page switches.
    const bool footer = pass.params_differ;
    if (begin_child_at(
            "settings_content", ImVec2(min.x + kContentLeft, min.y + kContentTop),
            ImVec2(max.x - kContentRightGap, max.y - settings_content_bottom_gap(footer)), 0,
            ImVec2(16, 1))) {
        settings_page_content(app, pass.working);
    }
    ImGui::EndChild();

    if (footer) {
        const ImVec2 panel_min(min.x + kContentLeft, max.y - kFooterTopGap);
        const ImVec2 panel_max(max.x - kFooterRightGap, max.y - kFooterBottomGap);
        p->AddRectFilled(panel_min, panel_max, to_imgui(theme_color(3)), 8);
        if (begin_child_at("settings_footer", ImVec2(panel_min.x + kFooterInset, panel_min.y),
                           ImVec2(panel_max.x - kFooterInset, panel_max.y),
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            settings_footer(app, pass);
        }
        ImGui::EndChild();
    }
}

void settings_nav(std::uint8_t& page) {
    add_space(6);
    text_label("Настройки", Family::Bold, 20, theme_color(13));
    add_space(14);
    bool first = true;
    for (const SettingsNavSection& section : settings_nav_table()) {
        if (!first) add_space(10);
        first = false;
        section_caption(section.caption);
        for (const SettingsNavRow& row : section.rows) {
            if (nav_item(page == row.page, row.icon, row.label).clicked) page = row.page;
        }
    }
}

void settings_page_content(App& app, Settings& settings) {
    ImGui::PushItemWidth(-FLT_MIN);
    switch (app.settings_page) {
        case 1:
            recording_page(app, settings);
            break;
        case 2:
            microphone_page(app, settings);
            break;
        case 3:
            hotkeys_page(app, settings);
            break;
        case 4:
            storage_page(app, settings);
            break;
        case 5:
            cloud_page(app);
            break;
        case 6:
            general_page(app, settings);
            break;
        case 7:
            appearance_page(settings);
            break;
        case 8:
            about_page(app);
            break;
        default:
            break;
    }
    ImGui::PopItemWidth();
    end_settings_group();
    add_space(24);
}

}  // namespace kestrava
