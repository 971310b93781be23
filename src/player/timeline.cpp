/*
 * Draws the timeline in one immediate-mode pass, then applies that pass's mouse input to the page.
 * The area is sensed first, the rows, selection and playhead are painted from the state the last
 * pass left, and only then may the input change the selection, the scrub or the player's position,
 * so those changes are painted a pass later. What has to outlive a pass sits in PlayerPage: the
 * selection, the fixed end of a drag, the scrub in progress and the press that has not moved yet.
 * A drag pauses the player, and its release decides whether playback resumes.
 */
#include "player/timeline.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "player/timeline_geometry.h"
#include "theme/accent.h"
#include "theme/color.h"
#include "theme/palette.h"
#include "theme/text.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

constexpr float kTextPoints = 13.0f;
constexpr Color kSoundRowFill{23, 55, 39, 77};
constexpr Color kWaveColour{72, 174, 124, 242};
constexpr Color kCutColour{129, 48, 48, 140};
constexpr Color kSelectionFill{40, 40, 40, 40};

// While scrubbing: one decoder start per this long, or per the longer one while
// the previous seek's frame is still being decoded.
constexpr auto kSeekSpacing = 40ms;
constexpr auto kSeekSpacingWhileDecoding = 500ms;

constexpr std::string_view kHintIdle =
    "Протяните по шкале, чтобы выделить фрагмент. Щелчок переносит к этому моменту.";
constexpr std::string_view kHintSelected = "Выделено. Выберите, что сделать с фрагментом.";

// What the toolkit reports about the area in this pass.
struct AreaInput {
    bool hovered = false;
    // Already false in the pass of the release, which is why drag_stopped exists beside it.
    bool held = false;
    bool pressed_now = false;  // any button went down in this pass
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    bool clicked = false;
    std::optional<ImVec2> pointer;
    // Where the left button went down, filled only while the press belongs to this area or has
    // just ended on it.
    std::optional<ImVec2> press_origin;
};

// The toolkit reports an absent mouse as a huge negative position; as nullopt it stays out of the
// time arithmetic.
std::optional<ImVec2> valid(ImVec2 p) {
    if (!ImGui::IsMousePosValid(&p)) return std::nullopt;
    return p;
}

// The invisible button over the area and the drag it carries. A drag starts in
// the first pass in which the button is held and the pointer has moved past the
// toolkit's threshold; the area remembers that across passes in its storage.
AreaInput sense_area(ImVec2 size) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiID id = ImGui::GetID("##timeline");
    const bool released_over = ImGui::InvisibleButton("##timeline", size);
    AreaInput in;
    in.hovered = ImGui::IsItemHovered();
    in.held = ImGui::IsItemActive();
    for (const bool c : io.MouseClicked) in.pressed_now = in.pressed_now || c;

    ImGuiStorage* storage = ImGui::GetStateStorage();
    const bool was_dragging = storage->GetBool(id, false);
    const bool dragging = in.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // The old value must be read before this store, because a drag's start and stop are the
    // differences between two passes. In the starting pass drag_started and dragged are both true;
    // in the release pass only drag_stopped is.
    storage->SetBool(id, dragging);
    in.dragged = dragging;
    in.drag_started = dragging && !was_dragging;
    in.drag_stopped = was_dragging && !dragging;

    const float threshold = io.MouseDragThreshold;
    // Both sides are squared distances. With a threshold of 6, a press that strayed 4 across and 3
    // down gives 25 < 36 and is a click. The toolkit keeps the largest distance, so a drag that
    // returns to its origin is no click.
    in.clicked = released_over && io.MouseDragMaxDistanceSqr[0] < threshold * threshold;
    in.pointer = valid(io.MousePos);
    if (in.held || in.drag_stopped || released_over) in.press_origin = valid(io.MouseClickedPos[0]);
    return in;
}

void draw_row(ImDrawList* painter, ImVec2 left_top, float x0, float right, const char* label,
              Color fill) {
    const float middle = left_top.y + kRowHeight / 2.0f;
    const float text_top = centred_text_top(Family::Regular, kTextPoints, label, middle);
    paint_text(painter, ImVec2(left_top.x, text_top), Family::Regular, kTextPoints, theme_color(11),
               label);
    painter->AddRectFilled(ImVec2(x0, left_top.y), ImVec2(right, left_top.y + kRowHeight),
                           to_imgui(fill), 4.0f);
}

// The colour is chosen per whole range by its middle: a mute of 10 to 20 s over a cut of 14 to 16
// s has its middle at 15 and is painted entirely in the cut colour.
void draw_ranges(ImDrawList* painter, const TimeScale& scale, float row_top,
                 std::span<const EditRange> ranges, std::span<const EditRange> cuts) {
    const ImU32 cut = to_imgui(kCutColour);
    const ImU32 mute = to_imgui(scale_color(theme_color(3), 0.85f));
    for (const EditRange& r : ranges) {
        painter->AddRectFilled(ImVec2(scale.x_of(r.start), row_top),
                               ImVec2(scale.x_of(r.end), row_top + kRowHeight),
                               drawn_as_cut(r, cuts) ? cut : mute, 2.0f);
    }
}

void draw_waveform(ImDrawList* painter, const TimeScale& scale, float right, float row_top,
                   const WaveformJob& waveform, NextPass& next) {
    // Keeps passes coming while the levels are still being computed, so the wave fills in without
    // any mouse movement.
    if (!waveform.done()) next.ask(200ms);
    // One list per thread, kept between passes: the lines are redrawn every pass.
    thread_local std::vector<WaveLine> lines;
    waveform.read([&](std::span<const float> peaks) {
        waveform_lines(scale, right, kRowHeight, peaks, lines);
    });
    const float middle = row_top + kRowHeight / 2.0f;
    const ImU32 colour = to_imgui(kWaveColour);
    for (const WaveLine& line : lines) {
        painter->AddLine(ImVec2(line.x, middle - line.half_height),
                         ImVec2(line.x, middle + line.half_height), colour, 1.4f);
    }
}

// The moment a second before now, or now when the clock cannot go back that far.
PageClock::time_point second_before(PageClock::time_point now) {
    // Adding to the minimum, not subtracting from now, keeps the test itself from overflowing.
    if (now < PageClock::time_point::min() + 1s) return now;
    return now - 1s;
}

void start_scrub(PlayerPage& page, PageClock::time_point now) {
    Player& player = page.player;
    const bool was_playing = player.is_playing();
    if (was_playing) player.toggle_playback();  // pauses at the clock, run discarded
    // Read after the pause, so the scrub begins where playback stopped. The last seek is dated a
    // second back, beyond either spacing, so the first real move can seek at once.
    const double at = player.current_time();
    page.scrub = ScrubState{.last_seek = second_before(now),
                            .target = at,
                            .was_playing = was_playing,
                            .last_target = at};
}

// Judges the drag by where the button went down, since the pointer has already moved past the
// threshold. The playhead handle wins over a selection edge, and an edge wins over starting a new
// selection.
void begin_drag(PlayerPage& page, const TimeScale& scale, float top, float handle_x,
                const AreaInput& in, PageClock::time_point now) {
    // An anchor still empty after this function means that the drag moves the playhead; scrub_step
    // relies on that at the release.
    page.drag_anchor.reset();
    if (!in.press_origin) return;
    const float px = in.press_origin->x;
    const float py = in.press_origin->y;
    if (over_handle(scale, top, handle_x, px, py)) {
        start_scrub(page, now);
        return;
    }
    if (page.selection) {
        const SelectionEdge edge = grabbed_edge(scale, *page.selection, top, handle_x, px, py);
        if (edge != SelectionEdge::None) {
            // The opposite end stays fixed. Grabbing the start of 10 to 20 s and dragging to 25 s
            // anchors at 20 and gives 20 to 25 s.
            page.drag_anchor =
                edge == SelectionEdge::Start ? page.selection->end : page.selection->start;
            start_scrub(page, now);
            return;
        }
    }
    if (px < scale.x0) return;  // the label column
    page.drag_anchor = scale.time_of(px);
    start_scrub(page, now);
}

// One pass of a running scrub: while dragged it moves the target and seeks at a limited rate; in
// the first pass without a drag it ends the scrub, makes the final seek and may resume playback.
void scrub_step(PlayerPage& page, const TimeScale& scale, const AreaInput& in,
                PageClock::time_point now, NextPass& next) {
    Player& player = page.player;
    ScrubState& scrub = *page.scrub;
    // Without a valid pointer the last target stands, so a release outside the window still ends
    // at a known time.
    const double target = in.pointer ? scale.time_of(in.pointer->x) : scrub.target;
    next.ask_now();

    if (in.dragged) {
        const auto spacing = player.has_run() ? kSeekSpacingWhileDecoding : kSeekSpacing;
        // The target follows every pass, but last_target only changes with a seek. A move from
        // 12.0 to 12.5 s that comes 20 ms after a seek is therefore not lost: the difference
        // remains, and a later pass seeks there once the spacing is over.
        if (now - scrub.last_seek > spacing && std::fabs(target - scrub.last_target) > 0.001) {
            scrub.last_seek = now;
            scrub.target = target;
            scrub.last_target = target;
            player.seek(target);  // paused while scrubbing
        } else {
            scrub.target = target;
        }
        return;
    }

    // Copied first, because the reset destroys the state that `scrub` refers to.
    const bool was_playing = scrub.was_playing;
    page.scrub.reset();
    bool cleared = false;
    if (page.drag_anchor) {
        const bool still = page.press_time && in.pointer &&
                           std::fabs(in.pointer->x - page.press_x) < kStillDistance;
        // On rows 800 points wide showing 60 s, 2 points are 0.15 s; a shorter selection is
        // dropped as an accident.
        const bool narrow =
            page.selection &&
            scale.x_of(page.selection->end) - scale.x_of(page.selection->start) < kStillDistance;
        if (still || !page.selection || narrow) {
            page.selection.reset();
            cleared = true;
        }
    }
    // Not subject to the spacing, so the player ends exactly at the release point even if the last
    // move was skipped.
    player.seek(target);
    const bool moved_playhead = !page.drag_anchor;
    // A finished selection leaves the player paused. Playback resumes only if it ran before and
    // the drag moved the playhead or left no selection, and not within the last 0.05 s of the
    // file.
    if (was_playing && (moved_playhead || cleared) &&
        player.position < player.probe.duration - 0.05) {
        player.toggle_playback();
    }
}

// The order matters: begin_drag sets the anchor and scrub that the later steps use in the same
// pass, and the selection and press are brought up to date before scrub_step judges them at a
// release.
void handle_input(PlayerPage& page, const TimeScale& scale, float top, float handle_x,
                  const AreaInput& in, PageClock::time_point now, NextPass& next) {
    if (in.drag_started) begin_drag(page, scale, top, handle_x, in, now);

    // The release pass counts too, so the selection ends under the final pointer. Taking the
    // minimum and maximum keeps start before end when dragging leftwards.
    if ((in.dragged || in.drag_stopped) && in.pointer && page.drag_anchor) {
        const double tp = scale.time_of(in.pointer->x);
        page.selection =
            EditRange{std::min(*page.drag_anchor, tp), std::max(*page.drag_anchor, tp)};
    }

    if (in.dragged && in.pointer && page.press_time &&
        std::fabs(in.pointer->x - page.press_x) >= kStillDistance) {
        page.press_time.reset();
    }

    // A scrub only starts with a drag, so a pass without one has ended it.
    if (page.scrub) scrub_step(page, scale, in, now, next);

    if (in.clicked && in.pointer) {
        // A click counts by where it was pressed: one begun in the label column neither seeks nor
        // drops the selection.
        const float from = in.press_origin ? in.press_origin->x : in.pointer->x;
        if (from >= scale.x0) {
            Player& player = page.player;
            page.selection.reset();
            player.seek(std::min(scale.time_of(in.pointer->x), player.probe.duration));
        }
    }
}

void set_cursor(const PlayerPage& page, const TimeScale& scale, float top, float handle_x,
                const AreaInput& in) {
    // The cursor keeps its shape for the whole scrub, even when the pointer leaves the area.
    bool resize = page.scrub.has_value();
    if (!resize && in.hovered && in.pointer) {
        const ImVec2 p = *in.pointer;
        resize = over_handle(scale, top, handle_x, p.x, p.y) ||
                 (page.selection && grabbed_edge(scale, *page.selection, top, handle_x, p.x, p.y) !=
                                        SelectionEdge::None);
    }
    if (resize) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

}  // namespace

void timeline(PlayerPage& page, PageClock::time_point now, NextPass& next) {
    Player& player = page.player;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // At least 1, because the toolkit asserts that an invisible button has a size other than zero.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float left = origin.x;
    const float top = origin.y;
    const float right = left + width;
    const float bottom = top + kTimelineHeight;
    const TimeScale scale{.x0 = left + kTimelineLabelWidth,
                          .width = right - (left + kTimelineLabelWidth),
                          .duration = player.probe.duration};

    const AreaInput in = sense_area(ImVec2(width, kTimelineHeight));
    ImDrawList* painter = ImGui::GetWindowDrawList();

    const std::span<const EditRange> cuts = player.cuts;
    const float video_top = top + kVideoRowTop;
    draw_row(painter, ImVec2(left, video_top), scale.x0, right, "Видео",
             scale_color(accent_color(), 0.35f));
    draw_ranges(painter, scale, video_top, cuts, cuts);

    const float sound_top = top + kSoundRowTop;
    draw_row(painter, ImVec2(left, sound_top), scale.x0, right, "Звук", kSoundRowFill);
    draw_waveform(painter, scale, right, sound_top, player.waveform, next);
    draw_ranges(painter, scale, sound_top, cuts, cuts);
    draw_ranges(painter, scale, sound_top, player.mutes, cuts);

    if (page.selection) {
        const float x_start = scale.x_of(page.selection->start);
        const float x_end = scale.x_of(page.selection->end);
        painter->AddRectFilled(ImVec2(x_start, video_top), ImVec2(x_end, bottom),
                               to_imgui(kSelectionFill), 2.0f);
        const ImU32 edge = to_imgui(theme_color(13));
        painter->AddLine(ImVec2(x_start, video_top), ImVec2(x_start, bottom), edge, 2.0f);
        painter->AddLine(ImVec2(x_end, video_top), ImVec2(x_end, bottom), edge, 2.0f);
    }

    // Remembers where the playhead stood at the press. During playback it runs on before the drag
    // is recognised; the handle's zone stays at the remembered time, so the handle that was
    // pressed is the one grabbed.
    if (in.held && in.pressed_now) {
        if (in.press_origin) {
            page.press_time = player.current_time();
            page.press_x = in.press_origin->x;
        } else {
            page.press_time.reset();
        }
    }

    // The scrub's target rather than the player's time, so the line follows the pointer between
    // the spaced seeks.
    const double playhead_time = page.scrub ? page.scrub->target : player.current_time();
    const float playhead_x = scale.x_of(playhead_time);
    const float handle_x = page.press_time ? scale.x_of(*page.press_time) : playhead_x;
    set_cursor(page, scale, top, handle_x, in);

    const ImU32 white = to_imgui(kWhite);
    painter->AddLine(ImVec2(playhead_x, top + 4.0f), ImVec2(playhead_x, bottom + 2.0f), white,
                     2.0f);
    painter->AddCircleFilled(ImVec2(playhead_x, top + 4.0f), 4.0f, white);

    handle_input(page, scale, top, handle_x, in, now, next);

    // Chosen after the input, so the hint changes in the same pass as the selection.
    line_label(page.selection ? kHintSelected : kHintIdle, Family::Regular, kTextPoints,
               theme_color(12));
}

}  // namespace kestrava
