/*
 * Chooses in each pass between the open file's player page and the library column, and applies to
 * the App what the player page asks for. The page is drawn first and returns an action, which is
 * carried out before the strip under it, because it may drop or replace the player. The library
 * path derives a column from the panel's width and nests two child areas: the outer one scrolls,
 * the inner one holds the page.
 */
#include "main/central_area.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/encoders.h"
#include "gallery/gallery_strip.h"
#include "main/app.h"
#include "main/frame_pass.h"
#include "main/library_actions.h"
#include "main/library_page.h"
#include "main/player_title.h"
#include "platform/text.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

// A panel 1000 wide gives a width of 940 and a margin of (1000 - 12 - 940) / 2 = 24; one 1920 wide
// reaches the cap of 1500 and gets 204. Below 60 the width turns negative, which library_area
// raises to 1 for its child.
LibraryColumn library_column(float available_width) {
    LibraryColumn column;
    column.width = std::min(available_width - 60.0f, 1500.0f);
    column.margin = std::max(0.0f, (available_width - 12.0f - column.width) * 0.5f);
    return column;
}

std::string_view library_tab_title(std::uint64_t tab) {
    switch (tab) {
        case 0:
            return "Повторы";
        case 1:
            return "Нарезки";
        case 2:
            return "Записи";
        case 3:
            return "Избранное";
        default:
            return "Облако";
    }
}

namespace {

constexpr float kStripHeight = 118.0f;
constexpr float kStripGap = 12.0f;

// The view whose strip shows under the player: favourites for the Favourites and
// Cloud tabs.
GalleryView& strip_view(App& app) { return app.tab >= 3 ? app.favourites : tab_view(app, app.tab); }

}  // namespace

bool carry_out_player_action(App& app, const PlayerAction& action) {
    switch (action.kind) {
        case PlayerAction::Kind::None:
            return true;
        case PlayerAction::Kind::Close:
            app.leave_player();
            app.pending_open.reset();
            app.fullscreen = false;
            app.rescan = true;
            return false;
        case PlayerAction::Kind::Rescan:
            app.rescan = true;
            return true;
        case PlayerAction::Kind::OpenCloudSettings:
            // The player stays in the App: a non-zero settings_page makes central_area take the
            // library branch, and the page is drawn again once it is back to 0.
            app.settings_page = 5;
            return true;
        case PlayerAction::Kind::ToggleFullWindow:
            app.fullscreen = !app.fullscreen;
            return true;
        case PlayerAction::Kind::OpenClip:
            app.tab = 1;
            // The tab and the rescan go with the opened file, so that the strip under its page is
            // taken from the clips.
            app.rescan = true;
            open_in_player(app, action.path, "нарезку");
            return false;
        case PlayerAction::Kind::ConfirmRecycle:
            app.dialog = Dialog::MoveToRecycleBin{action.path, false};
            return true;
    }
    return true;
}

namespace {

// The player page of the open file, then the strip of the current tab's files.
void player_area(App& app, FramePass& pass) {
    if (app.tab == 3) rebuild_favourites(app);
    // A copy, because the action or a click in the strip can replace the player this path belongs
    // to.
    const std::filesystem::path file = app.player->player.file;
    PlayerPageInput input;
    input.title = open_file_title(app, file);
    if (app.engine->ffmpeg) input.ffmpeg = path_text(*app.engine->ffmpeg);
    input.encoder_args = encoder_args(pass.working.codec, pass.working.quality);
    GalleryView& view = strip_view(app);
    // The page has to know the strip's height before it is laid out, so this is decided first.
    // With fewer than two files there is no strip and the page gets a height of 0.
    const bool strip = view.items().size() >= 2;
    input.strip_height = strip ? kStripHeight : 0.0f;
    input.full_window = app.fullscreen;
    input.overlay_open = app.dialog.has_value();
    input.youtube = &app.youtube;

    NextPass next;
    const PlayerAction action =
        player_page(*app.player, std::move(input), app.schedule->now(), next);
    if (next.within) app.schedule->request_pass_within(*next.within);
    if (!carry_out_player_action(app, action) || !strip) return;

    add_space(kStripGap);
    const StripResult chosen = gallery_strip(view, file);
    if (chosen.wants_pass) app.schedule->request_pass_now();
    if (chosen.clicked) open_in_player(app, *chosen.clicked, "повтор");
}

}  // namespace

void central_area(App& app, FramePass& pass) {
    if (app.player && app.settings_page == 0) {
        player_area(app, pass);
        return;
    }
    ImGui::BeginChild("##library_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    centered_library_column(app, pass);
    ImGui::EndChild();
}

void centered_library_column(App& app, FramePass& pass) {
    const LibraryColumn column = library_column(ImGui::GetContentRegionAvail().x);
    library_area(column.margin, column.width, app, pass);
}

void library_area(float margin, float width, App& app, FramePass& pass) {
    const float space = std::round(margin * 32.0f) / 32.0f;
    if (space > 0) {
        ImGui::Dummy(ImVec2(space, 0));
        ImGui::SameLine(0, 0);
    }
    // ImGui has no child that grows with its content: it takes the height its
    // content had in the previous pass (the rest of the area in the first one), so
    // the scroll area around it scrolls.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The storage and the key are taken before BeginChild, while the outer window is current;
    // inside the child both would belong to the child.
    const ImGuiID height_key = ImGui::GetID("##library_column_height");
    const float height = storage->GetFloat(height_key, 0.0f);
    ImGui::BeginChild("##library_column", ImVec2(std::max(width, 1.0f), height), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    library_page(app, pass.working);
    // The cursor's end position is the content height for the next pass. It is kept at 1 or more
    // because a height of 0 tells BeginChild to fill the remaining area.
    storage->SetFloat(height_key, std::max(ImGui::GetCursorPosY(), 1.0f));
    ImGui::EndChild();
}

}  // namespace kestrava
