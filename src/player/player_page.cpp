/*
 * Runs one pass of the player page in a fixed order: playback advances, a finished export is
 * collected, then the widgets are drawn from top to bottom with the keys applied before the
 * toolbar. The page struct carries state between passes, while the action and the next-pass
 * request travel by reference through the steps, so the last action set and the shortest delay
 * win. An export is handed off and polled through its future, and its result becomes a notice that
 * expires on its own.
 */
#include "player/player_page.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

#include "player/export_state.h"
#include "player/master_volume.h"
#include "player/page_layout.h"
#include "player/player_header.h"
#include "player/player_keys.h"
#include "player/save_notice.h"
#include "player/timeline.h"
#include "player/transport_bar.h"
#include "player/upload_panel.h"
#include "theme/buttons.h"
#include "theme/card_frame.h"
#include "theme/palette.h"
#include "theme/widget_core.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

constexpr PageClock::duration kExportPass = 100ms;
constexpr PageClock::duration kNoticePass = 250ms;
constexpr PageClock::duration kSuccessNoticeLife = 5s;
constexpr PageClock::duration kFailureNoticeLife = 10s;
constexpr double kSeekStep = 5.0;
constexpr float kVolumeStep = 0.1f;
constexpr double kShortestSelection = 0.1;

// The save's outcome once it has arrived; none while the export still runs.
std::optional<SaveNotice> save_outcome(std::future<ExportResult>& result,
                                       PageClock::time_point now) {
    // The zero wait only polls, so drawing never blocks on the export. An invalid future must not
    // be waited on; it falls through to the failure notice with the default text.
    if (result.valid() && result.wait_for(0s) != std::future_status::ready) return std::nullopt;
    SaveNotice notice;
    notice.shown_at = now;
    std::string error = "сохранение прервалось";
    try {
        if (result.valid()) {
            // Taking the result leaves the future invalid, so this can happen once; the caller
            // drops the pending save right after.
            ExportResult sent = result.get();
            if (sent) {
                notice.message = "Нарезка сохранена в «Нарезки»";
                notice.clip_path = std::move(*sent);
                notice.success = true;
                return notice;
            }
            error = std::move(sent.error());
        }
    } catch (const std::future_error&) {
        // The export ended without sending: the channel's sending end is gone.
    }
    notice.message = fmt::format("Не удалось сохранить: {}", error);
    return notice;
}

void collect_save(PlayerPage& page, PlayerAction& action, PageClock::time_point now,
                  NextPass& next) {
    // Asked for even before the result is checked, so a running export is polled every 100 ms or
    // sooner without any user input.
    next.ask(kExportPass);
    std::optional<SaveNotice> notice = save_outcome(page.pending_save->result, now);
    if (!notice) return;
    page.save_notice = std::move(notice);
    // A failed save asks for a rescan too, not just a successful one.
    action = PlayerAction{PlayerAction::Kind::Rescan, {}};
    page.pending_save.reset();
}

// A card across the available width: its content sees the card's inner width
// as the available width, and the card reaches the right edge whatever the
// content's own width.
void wide_card(const CardLook& look, const std::function<void()>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Screen x where the content must end: a cursor at 100 with 800 available and a margin of 14
    // gives 886. Measured before the card starts its own layout.
    const float inner_right =
        ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - look.margin_x;
    card_frame(look, [&] {
        // ImGui derives the available width from these two window rectangles. They are narrowed
        // only while the content runs and then put back; otherwise everything drawn later in the
        // window would stay narrowed.
        const float content_right = window->ContentRegionRect.Max.x;
        const float work_right = window->WorkRect.Max.x;
        window->ContentRegionRect.Max.x = inner_right;
        window->WorkRect.Max.x = inner_right;
        content();
        // Layout measures content by the furthest point reached, so narrow content is stretched to
        // the inner edge, while wider content keeps its own extent.
        window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, inner_right);
        window->ContentRegionRect.Max.x = content_right;
        window->WorkRect.Max.x = work_right;
    });
}

void video_area(Player& player, float strip_height) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float height =
        video_area_height(avail, reserved_below_picture(player.probe.split_tracks, strip_height),
                          player.scale_w, player.scale_h);
    Interaction area = allocate(ImVec2(avail.x, height), ImGui::GetID("##video"));
    sense_click(area);
    log_widget(area, WidgetKind::VideoArea, "video");

    ImDrawList* draw = painter();
    const ImRect& r = area.rect;
    // Black goes under the whole area first, so the bars beside a fitted picture, or an area with
    // no picture yet, are filled.
    draw->AddRectFilled(r.Min, r.Max, IM_COL32(0, 0, 0, 255), 8.0f);
    const Texture* texture = player.texture();
    // A texture without a width or height has no aspect ratio to fit.
    if (texture != nullptr && texture->width() > 0 && texture->height() > 0) {
        const ImRect picture = fitted_picture(r, static_cast<float>(texture->width()),
                                              static_cast<float>(texture->height()));
        draw->AddImageRounded(texture->id(), picture.Min, picture.Max, ImVec2(0, 0), ImVec2(1, 1),
                              IM_COL32_WHITE, 8.0f);
        const ImVec2 centre = r.GetCenter();
        if (!player.is_playing()) {
            draw->AddCircleFilled(centre, 30.0f, IM_COL32(0, 0, 0, 150), 48);
            // The tip is 15 right of the centre and the base 9 left, so the triangle's centre of
            // mass is at (15 - 9 - 9) / 3 = -1, close to the circle's centre.
            draw->AddTriangleFilled(ImVec2(centre.x - 9, centre.y - 14),
                                    ImVec2(centre.x + 15, centre.y),
                                    ImVec2(centre.x - 9, centre.y + 14), IM_COL32_WHITE);
        }
    }
    // The click counts anywhere in the area, bars included, and even while there is no picture.
    if (area.clicked) player.toggle_playback();
}

void apply_keys(PlayerPage& page, const PlayerKeys& keys, PlayerAction& action) {
    if (keys.volume_step != 0) {
        const float volume =
            master_volume.load() + static_cast<float>(keys.volume_step) * kVolumeStep;
        // A step from 0.95 up gives 1.05 and is held at 1. The next line unmutes on either volume
        // key, even when the volume is already at its end.
        master_volume.store(std::clamp(volume, 0.0f, 1.0f));
        master_muted.store(false);
    }
    if (keys.full_window) action = PlayerAction{PlayerAction::Kind::ToggleFullWindow, {}};
    if (keys.back || keys.forward) {
        // When both keys arrive in one pass, forward wins and the step is +5 seconds.
        const double step = keys.forward ? kSeekStep : -kSeekStep;
        page.player.seek(page.player.current_time() + step);
    }
}

void track_volumes(PlayerPage& page) {
    Player& player = page.player;
    add_space(8);
    // Copies from before the rows are drawn, since the sliders change the player's values in
    // place.
    const float game = player.volume_game;
    const float voice = player.volume_voice;
    wide_card(CardLook{.fill = theme_color(1),
                       .stroke = std::nullopt,
                       .radius = 10,
                       .margin_x = 12,
                       .margin_y = 6},
              [&] { track_volume_rows(player.volume_game, player.volume_voice); });
    // Bitwise: a change to or from not-a-number counts.
    const auto differs = [](float a, float b) {
        // With a plain comparison, not-a-number differs from itself, so an unchanged value would
        // look changed on every pass and keep restarting decoding.
        return std::bit_cast<std::uint32_t>(a) != std::bit_cast<std::uint32_t>(b);
    };
    if (differs(game, player.volume_game) || differs(voice, player.volume_voice)) {
        page.volumes_dirty = true;
    }
    // A slider being dragged restarts decoding once, when it is let go.
    if (page.volumes_dirty && !ImGui::IsAnyMouseDown()) {
        page.volumes_dirty = false;
        // Seeking to the current time keeps the position while decoding restarts with the new
        // volumes. A change made with no mouse button down gets here in the same pass.
        player.seek(player.current_time());
    }
}

void start_export(PlayerPage& page, const PlayerPageInput& input) {
    const Player& player = page.player;
    ExportJob job;
    job.ffmpeg = input.ffmpeg;
    job.file = player.file;
    job.cuts = player.cuts;
    job.mutes = player.mutes;
    job.encoder_args = input.encoder_args;
    job.probe = player.probe;
    job.volume_game = player.volume_game;
    job.volume_voice = player.volume_voice;
    // The progress and the future must be taken before the job is moved away on the next line; a
    // promise gives out its future only once.
    PendingSave pending{.progress = job.progress, .result = job.result_sender.get_future()};
    start_export_thread(std::move(job));
    // Stored only after the start has returned, so an exception there leaves no pending save
    // behind to block later ones.
    page.pending_save = std::move(pending);
    page.save_notice.reset();
}

void save_notice_window(PlayerPage& page, PlayerAction& action, PageClock::time_point now,
                        NextPass& next) {
    const SaveNotice& notice = *page.save_notice;
    const PageClock::duration life = notice.success ? kSuccessNoticeLife : kFailureNoticeLife;
    if (now - notice.shown_at >= life) {
        // The notice reference above dangles after this reset, so the function must return at
        // once.
        page.save_notice.reset();
        return;
    }
    // Keeps passes coming with no input, so the notice disappears soon after its life runs out.
    next.ask(kNoticePass);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 anchor(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                        viewport->WorkPos.y + viewport->WorkSize.y - 24.0f);
    // The pivot places the window's bottom centre on the anchor, so it grows upwards and to both
    // sides. A 1280 by 720 work area at the origin puts that point at (640, 696).
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    if (ImGui::Begin("##save_notice", nullptr, flags)) {
        // Repeated on each pass, so a click that raises the page's window cannot leave the notice
        // beneath it.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        save_notice_card(notice, action);
    }
    // ImGui needs End even when Begin returned false, and the pop count must match the two pushes
    // above.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

}  // namespace

PlayerAction player_page(PlayerPage& page, PlayerPageInput input, PageClock::time_point now,
                         NextPass& next) {
    PlayerAction action;
    Player& player = page.player;

    // Clock, cut jump, end of file and the frame due now.
    PlaybackTick tick = player.advance(now);
    // While playing the player says when the next frame falls due; without a
    // run the clock still moves, so the next pass comes at once.
    if (tick.next_pass) {
        next.ask(*tick.next_pass);
    } else if (player.is_playing()) {
        next.ask_now();
    }
    if (tick.frame) player.show_frame(std::move(*tick.frame));

    const bool typing = ImGui::GetIO().WantTextInput;
    // Decided once for the pass, so space here and the other keys further down follow the same
    // answer even if the header or the upload panel changes the page in between.
    const bool keys_on = !input.overlay_open && !page.scrub && !typing;
    if (keys_on && space_pressed()) player.toggle_playback();

    if (page.pending_save) collect_save(page, action, now, next);

    if (input.youtube != nullptr) input.hosted = hosted_video(*input.youtube, player.file);
    player_header(action, input.title, page, input.full_window, input.hosted, now, next);
    add_space(10);

    if (page.upload_panel_open) {
        // Used when no client was given; it lasts for this block only, so nothing set in it
        // reaches the next pass.
        YouTubeState unlinked;
        YouTubeState& youtube = input.youtube != nullptr ? *input.youtube : unlinked;
        wide_card(CardLook{.fill = theme_color(1),
                           .stroke = std::nullopt,
                           .radius = 8,
                           .margin_x = 14,
                           .margin_y = 14},
                  [&] { upload_section(youtube, action, page); });
        add_space(10);
    }

    video_area(player, input.strip_height);

    add_space(10);
    std::optional<EditRange> selection;
    // A selection from 12.00 to 12.05 seconds stays in the page but is not offered to the toolbar;
    // one must be longer than 0.1 seconds.
    if (page.selection && page.selection->end - page.selection->start > kShortestSelection) {
        selection = page.selection;
    }

    const PlayerKeys keys = keys_on ? read_player_keys() : PlayerKeys{};
    // Applied before the toolbar is drawn, so the toolbar already works with the new volume and
    // position.
    apply_keys(page, keys, action);

    bool save_request = false;
    // The level is shared, so it is set just for the toolbar and returned to 0 afterwards, before
    // other widgets are drawn.
    toolbar_compact_level.store(toolbar_level_for_width(ImGui::GetContentRegionAvail().x));
    wide_card(CardLook{.fill = theme_color(1),
                       .stroke = theme_color(8),
                       .radius = 8,
                       .margin_x = 4,
                       .margin_y = 4},
              [&] { transport_bar(page, keys, selection, save_request, now, next); });
    toolbar_compact_level.store(0);

    if (player.probe.split_tracks) track_volumes(page);

    // The running count is checked as well because an export goes on after its pending save has
    // been taken from the page.
    if (save_request && !page.pending_save && running_exports.load() == 0) {
        start_export(page, input);
    }

    add_space(8);
    timeline(page, now, next);

    // Runs last, so a notice collected earlier in this pass appears at once, and one cleared by a
    // new export is already gone.
    if (page.save_notice) save_notice_window(page, action, now, next);
    return action;
}

std::optional<std::future<ExportResult>> take_pending_save(PlayerPage& page) {
    if (!page.pending_save) return std::nullopt;
    // The future has to be moved out before the reset destroys it. With the pending save gone, the
    // page no longer polls this export or shows a notice for it.
    std::future<ExportResult> result = std::move(page.pending_save->result);
    page.pending_save.reset();
    return result;
}

}  // namespace kestrava
