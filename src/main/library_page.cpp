/*
 * Draws one tab of the library per pass and turns clicks into actions. Tabs 0 to 3 go through a
 * header, a summary line and a grid or hint, while higher numbers show the Cloud tab. The drawing
 * pieces return what was clicked, and it is carried out after they have finished, so a view is not
 * changed while its grid is being drawn. Most actions merely set the App's dialog, and the work
 * waits for the user's confirmation there.
 */
#include "main/library_page.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "gallery/day_number.h"
#include "gallery/display_title.h"
#include "gallery/gallery_grid.h"
#include "gallery/gallery_view.h"
#include "gallery/item_menu.h"
#include "gallery/media_names.h"
#include "gallery/meta.h"
#include "main/app.h"
#include "main/central_area.h"
#include "main/cloud_dialogs.h"
#include "main/frame_jobs.h"
#include "main/library_actions.h"
#include "platform/shell_open.h"
#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/formatters.h"
#include "theme/key_caps.h"
#include "theme/menu_pieces.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"
#include "youtube/cloud_tab.h"
#include "youtube/cloud_video_fields.h"
#include "youtube/service.h"

namespace kestrava {

namespace {

constexpr Color kDangerRed{235, 87, 87, 255};
constexpr float kHeaderButtonHeight = 32;
// What a button's icon and padding add to the width of its label. The header places buttons from
// the right before drawing them, so this must agree with the width icon_text_button really takes.
constexpr float kIconTextButtonExtra = 42;
// The value given to the App's settings_page when the Cloud tab asks for its settings; it has to
// follow the numbering used there.
constexpr std::uint8_t kCloudSettingsPage = 5;

std::string key_caps_text(bool ctrl, bool alt, bool shift, std::uint32_t key) {
    return fmt::format("{}", fmt::join(hotkey_key_caps(ctrl, alt, shift, key), "+"));
}

void tooltip_if_hovered(const Interaction& item, std::string_view text) {
    if (!item.hovered) return;
    // A string_view need not end in a zero, which SetTooltip's C string requires, hence the copy.
    // The "%s" keeps a percent sign in the text from being read as a format.
    const std::string owned(text);
    ImGui::SetTooltip("%s", owned.c_str());
}

// The title, then the actions from the right edge leftwards: "Открыть папку" at the
// edge, "Удалить все" left of it. True when "Удалить все" was clicked.
bool library_header(App& app, const Settings& settings, std::uint64_t tab) {
    const std::string_view title = library_tab_title(tab);
    const ImVec2 title_size = text_size(Family::Bold, 26, title);
    // The origin and the right edge are taken before the title is drawn, because drawing it moves
    // the cursor.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float right = origin.x + ImGui::GetContentRegionAvail().x;
    line_label(title, Family::Bold, 26, theme_color(13));

    bool delete_all = false;
    if (tab != 3) {
        const GalleryView& view = tab_view(app, tab);
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        // Centred on the title's line.
        const float button_top = origin.y + (title_size.y - kHeaderButtonHeight) * 0.5f;
        // The left edge is found from the right one. With a label 100 wide the button takes 142,
        // so it starts 142 before the right edge.
        float x =
            right - (text_size(Family::Regular, 15, "Открыть папку").x + kIconTextButtonExtra);
        ImGui::SetCursorScreenPos(ImVec2(x, button_top));
        const Interaction open = icon_text_button(Icon::Folder, "Открыть папку", theme_color(10));
        tooltip_if_hovered(open, "Ctrl+Shift+O");
        // The tab is 0, 1 or 2 here: library_page sends higher ones to the Cloud page and
        // favourites are excluded above. This keeps the index into kMediaKinds in step with the
        // tab numbers.
        if (open.clicked) {
            open_folder(kind_dir(std::filesystem::path(settings.out_dir),
                                 kMediaKinds[static_cast<std::size_t>(tab)]));
        }
        // Starred files are spared by the deletion, so a tab holding nothing else gets no button.
        if (view.any_unstarred()) {
            x -= gap + text_size(Family::Regular, 15, "Удалить все").x + kIconTextButtonExtra;
            ImGui::SetCursorScreenPos(ImVec2(x, button_top));
            const Interaction remove = icon_text_button(Icon::Trash, "Удалить все", kDangerRed);
            tooltip_if_hovered(remove, "Всё в Корзину, кроме избранных");
            delete_all = remove.clicked;
        }
    }
    // The header is as tall as the lower of the two bottoms. For a title 26 high and a button 32
    // high, the button runs from -3 to 29 around the title's line, so the height is 29.
    const float bottom =
        std::max(origin.y + title_size.y, origin.y + (title_size.y + kHeaderButtonHeight) * 0.5f);
    // The buttons were placed by hand and left the cursor beside them. Going back to the origin
    // and reserving the whole header as one item makes the next content start below it; the width
    // is kept at 1 or more for a very narrow window.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(std::max(right - origin.x, 1.0f), bottom - origin.y));
    return delete_all;
}

void section_rule() {
    add_space(8);
    horizontal_rule();
    add_space(18);
}

// The Cloud tab, then what was clicked in it.
void cloud_page(App& app) {
    const CloudTabResult result = cloud_tab(app.youtube, app.cloud_thumbs);
    if (result.open_settings) app.settings_page = kCloudSettingsPage;
    if (result.action) carry_out_cloud_action(app, *result.action);
}

}  // namespace

// The replay hint takes the hk_ fields and the recording hint the rk_ ones, so a changed hotkey
// shows at the next pass. Favourites and any higher number share the last text.
std::string empty_tab_text(std::uint64_t tab, const Settings& s) {
    switch (tab) {
        case 0:
            return fmt::format("Нажмите {} в игре, чтобы сохранить повтор.",
                               key_caps_text(s.hk_ctrl, s.hk_alt, s.hk_shift, s.hk_key));
        case 1:
            return "Откройте повтор, выделите лишнее на шкале и нажмите «Сохранить». Нарезка "
                   "появится здесь.";
        case 2:
            return fmt::format(
                "Нажмите {}, чтобы начать запись, и ещё раз, чтобы остановить. Длина записи не "
                "ограничена.",
                key_caps_text(s.rk_ctrl, s.rk_alt, s.rk_shift, s.rk_key));
        default:
            return "Наведите на плитку и нажмите звезду в углу — повтор, запись или нарезка "
                   "появятся здесь. Избранное автоочистка не трогает.";
    }
}

std::string library_summary(std::uint64_t count, std::uint64_t bytes) {
    return fmt::format("{} шт., {}", count, format_size(static_cast<double>(bytes)));
}

// The dialogs get the video's id along with its title, so the later confirmation does not depend
// on the row still being listed.
void carry_out_cloud_action(App& app, const CloudRowAction& action) {
    switch (action.kind) {
        case CloudRowAction::Kind::Watch:
            // Only a real video id makes a watch link; whether a browser opened is not
            // shown.
            if (usable_video_id(action.video_id)) open_in_shell(watch_link(action.video_id));
            break;
        case CloudRowAction::Kind::Rename:
            app.dialog = rename_on_youtube_dialog(action.video_id, action.title);
            break;
        case CloudRowAction::Kind::Delete:
            app.youtube.error_text.clear();
            app.dialog = delete_cloud_video_dialog(action.video_id, action.title);
            break;
    }
}

void carry_out_tile_action(App& app, const TileAction& action) {
    switch (action.kind) {
        case TileAction::Open:
            open_in_player(app, action.path, "повтор");
            break;
        case TileAction::Upload:
            // No upload can be running while no account can be linked.
            app.dialog = Dialog::ConfirmUpload{action.path, display_title(action.path)};
            break;
        case TileAction::DeleteFromYoutube:
            app.dialog = Dialog::DeleteFromYoutube{action.path};
            break;
        case TileAction::MoveToRecycleBin:
            app.dialog = Dialog::MoveToRecycleBin{action.path, false};
            break;
        case TileAction::ToggleStar:
            toggle_star(app, action.path);
            break;
        case TileAction::Rename:
            // The title is read from the record at this moment, so the field starts with what is
            // stored, which is empty for a file without a title of its own, and not with a name
            // made up for display.
            app.dialog = Dialog::Rename{action.path, read_meta(action.path).title};
            break;
    }
}

void library_page(App& app, const Settings& settings, std::int64_t today) {
    const std::uint64_t tab = app.tab;
    if (tab > 3) {
        cloud_page(app);
        return;
    }
    // Favourites are rebuilt in each pass that shows them, before the header and the grid read the
    // view. A star taken off in the grid therefore removes its tile in the next pass.
    if (tab == 3) rebuild_favourites(app);
    if (library_header(app, settings, tab)) {
        // Only the dialog is set here; confirm_delete_all moves the files later. The rest of the
        // page is left out for this one pass.
        app.dialog = Dialog::DeleteAll{tab};
        return;
    }
    GalleryView& view = tab_view(app, tab);
    const std::vector<LibraryItem>& items = view.items();
    if (!items.empty()) {
        // Starred files are included here, unlike in the count of library_tab_counts, so the two
        // numbers may differ for the same tab.
        line_label(library_summary(items.size(), view.total_bytes()), Family::Regular, 15,
                   theme_color(11));
    }
    section_rule();
    if (items.empty()) {
        const std::string text = empty_tab_text(tab, settings);
        hint_text(text);
        log_text(text);
        return;
    }
    // At most one action comes back per pass. The lookup gives the grid a file's watch link, or
    // nothing when there is none.
    const std::optional<TileAction> action = gallery_grid(
        view,
        [&app](const std::filesystem::path& path) { return app.lookup_upload_for_item(path); },
        today);
    // The menu's wish to be drawn again has to reach the schedule, since without input no pass
    // might come in time.
    if (item_menu_wants_repaint()) app.schedule->request_pass_within(kLinkCopiedRepaint);
    if (action) carry_out_tile_action(app, *action);
}

void library_page(App& app, const Settings& settings) {
    library_page(app, settings, today_day_number());
}

}  // namespace kestrava
