#include "main/sidebar.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/app.h"
#include "main/frame_pass.h"
#include "main/status_block.h"
#include "theme/fonts.h"
#include "theme/nav_and_keys.h"
#include "theme/palette.h"
#include "theme/section_caption.h"
#include "theme/text.h"
#include "theme/widget_core.h"
#include "theme/widget_log.h"
#include "youtube/cloud_tab.h"

namespace kestrava {

namespace {

// The bottom area's height before it was ever measured.
constexpr float kFirstBottomHeight = 190;
constexpr float kBlockPadding = 10;
constexpr std::uint64_t kCloudTab = 4;
// An entry's count: its size and the gap between its right end and the item's.
constexpr float kCountPoints = 13;
constexpr float kCountInset = 12;

struct NavEntry {
    std::string_view text;
    std::uint64_t tab;
    Icon icon;
};

constexpr std::array<NavEntry, 5> kNavEntries{{
    {"Избранное", 3, Icon::Star},
    {"Повторы", 0, Icon::SquaresFour},
    {"Записи", 2, Icon::VideoCamera},
    {"Нарезки", 1, Icon::Scissors},
    {"Облако", 4, Icon::Cloud},
}};

// The number an entry shows: the items of its tab, for the Cloud the channel's
// videos.
std::size_t entry_count(const App& app, std::uint64_t tab) {
    switch (tab) {
        case 0:
            return app.replays.items().size();
        case 1:
            return app.clips.items().size();
        case 2:
            return app.recordings.items().size();
        case 3:
            return app.replays.starred_count() + app.clips.starred_count() +
                   app.recordings.starred_count();
        default:
            return app.youtube.cloud_count();
    }
}

// Paints the count over the item's right end, right-aligned and centred on the
// item's middle, and records it in the item log as a Text item.
void entry_count_label(const Interaction& item, std::size_t count) {
    if (!item.visible) return;
    const std::string text = fmt::format("{}", count);
    const ImVec2 size = text_size(Family::Regular, kCountPoints, text);
    const ImVec2 min(item.rect.Max.x - kCountInset - size.x,
                     (item.rect.Min.y + item.rect.Max.y - size.y) / 2);
    paint_text(ImGui::GetWindowDrawList(), min, Family::Regular, kCountPoints, theme_color(12),
               text);
    Interaction painted;
    painted.rect = ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
    painted.visible = true;
    log_widget(painted, WidgetKind::Text, text);
}

void library_entries(App& app) {
    section_caption("БИБЛИОТЕКА");
    for (const NavEntry& entry : kNavEntries) {
        const bool selected = app.tab == entry.tab && !app.player;
        const Interaction item = nav_item(selected, entry.icon, entry.text);
        entry_count_label(item, entry_count(app, entry.tab));
        if (!item.clicked) continue;
        // The Cloud entry fetches the channel's list each time, unless a fetch runs.
        if (entry.tab == kCloudTab)
            app.youtube.refresh_cloud_list(cloud_thumbnail_size(ui_scale()));
        app.tab = entry.tab;
        // The library replaces the player page; its clip save goes on in the
        // background, and a file still being probed is not opened any more.
        app.leave_player();
        app.pending_open.reset();
    }
}

void program_entries(App& app) {
    add_space(12);
    section_caption("ПРОГРАММА");
    if (nav_item(app.settings_page != 0, Icon::GearSix, "Настройки").clicked) {
        app.settings_page = 1;
    }
}

// The status block's frame as a child at the foot of the panel. ImGui has no child
// that sizes itself to its content, so it takes the height its content had in the
// previous pass; a change asks for another pass at once.
void bottom_area(App& app, FramePass& pass) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##side_bottom_height");
    const float height = storage->GetFloat(key, kFirstBottomHeight);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                         std::max(ImGui::GetContentRegionAvail().y - height, 0.0f));

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kBlockPadding, kBlockPadding));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imgui(theme_color(4)));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(white_alpha(14)));
    ImGui::BeginChild("##side_bottom", ImVec2(0, height), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    sidebar_bottom(app, pass);
    const ImGuiWindow* block = ImGui::GetCurrentWindow();
    const float measured =
        std::ceil(block->DC.CursorMaxPos.y - block->DC.CursorStartPos.y) + 2 * kBlockPadding;
    ImGui::EndChild();

    storage->SetFloat(key, measured);
    if (measured != height) app.schedule->request_pass_now();
}

}  // namespace

void draw_sidebar(App& app, FramePass& pass) {
    const ImVec2 top = ImGui::GetCursorPos();
    bottom_area(app, pass);
    ImGui::SetCursorPos(top);
    library_entries(app);
    program_entries(app);
}

}  // namespace kestrava
