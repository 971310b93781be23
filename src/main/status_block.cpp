/*
 * Takes one snapshot of the engine per pass and draws the block from it, top to bottom, running
 * clicks as they occur. The upper rows are placed by hand: pieces go at absolute screen positions,
 * mostly from the right edge leftwards, and the text gets the width that remains. Such a row ends
 * with `close_row`, which hands the position back to ImGui's normal layout. Since the snapshot is
 * not refreshed after a click, most of the block shows the new state in the next pass. The pulsing
 * dot and the running clock ask the schedule for further passes themselves.
 */
#include "main/status_block.h"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "engine/capture_lifecycle.h"
#include "engine/engine_queries.h"
#include "engine/recording.h"
#include "engine/replay_save.h"
#include "main/app.h"
#include "main/frame_pass.h"
#include "main/picker_step.h"
#include "main/status_actions.h"
#include "main/status_readout.h"
#include "theme/buttons.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

using std::chrono::milliseconds;

constexpr Color kBarGreen{76, 183, 130, 255};
constexpr Color kClockRed{255, 143, 143, 255};
constexpr float kStateRowHeight = 26;  // the icon buttons' height
constexpr float kIconButton = 26;
constexpr float kSmallPoints = 12;

// What the block reads from the engine once per pass.
struct BlockState {
    // Can be true while `capture_runs` is false: the engine is then waiting, so there is something
    // to stop but nothing to record.
    bool active = false;        // a capture runs or the engine waits for its program
    bool capture_runs = false;  // a live capture exists
    std::optional<double> recording;
    EngineState state = EngineState::Stopped;
    std::optional<BufferFill> fill;
    std::string source;
};

// Refers to the item submitted last, so it must directly follow the item it describes.
void tooltip_if_hovered(const std::string& text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

// A single line whose middle lies at `centre_y`, starting at x.
void line_at(float x, float centre_y, std::string_view text, Family family, float points,
             Color colour) {
    // Half the measured height is taken off the centre: with a centre at 113 and text 14 high, the
    // line starts at 106.
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y - text_size(family, points, text).y / 2));
    line_label(text, family, points, colour);
}

// Ends a row drawn by placing its pieces: the layout continues below it.
void close_row(ImVec2 origin, float width, float height) {
    // Jumps back to the row's start and submits one empty item of the full row size. Without it
    // the next row would start below whichever piece was placed last.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
}

// The state text and, while recording, its time, inside [left, right].
void sidebar_state_label(App& app, const BlockState& s, float left, float right, float centre_y,
                         float top) {
    // The last argument intersects this rectangle with the clip already in force, so a long text
    // can neither run under the buttons nor leave the surrounding area.
    ImGui::PushClipRect(ImVec2(left, top), ImVec2(right, top + kStateRowHeight), true);
    const std::string_view text = engine_state_text(s.state);
    line_at(left, centre_y, text, Family::Bold, 13,
            theme_color(s.state == EngineState::Stopped ? 11 : 13));
    if (s.recording) {
        // The clock shows whole seconds; a pass at least every half second keeps it moving when
        // there is no input.
        app.schedule->request_pass_within(milliseconds(500));
        const float x = left + text_size(Family::Bold, 13, text).x + 6;
        line_at(x, centre_y, status_clock_text(*s.recording), Family::Regular, kSmallPoints,
                kClockRed);
    }
    ImGui::PopClipRect();
}

// The dot, then from the right edge: the power button while active and the source
// button, with the state label between.
void sidebar_state_row(App& app, const FramePass& pass, const BlockState& s) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float centre_y = origin.y + kStateRowHeight / 2;

    ImGui::SetCursorScreenPos(ImVec2(origin.x, centre_y - 11));
    ImGui::Dummy(ImVec2(8, 22));
    // The pulse depends on the time of drawing, so it needs about 20 passes a second to look
    // smooth. Without a capture the factor is constant and no extra pass is requested.
    if (s.capture_runs) app.schedule->request_pass_within(milliseconds(50));
    const Color dot = state_dot_colour(s.state, pulse_factor(s.capture_runs, ImGui::GetTime()));
    painter()->AddCircleFilled(ImVec2(origin.x + 4, centre_y), 3.5f, to_imgui(dot));

    // `x` is the left edge of what has been placed so far. In a row 200 wide starting at 0, the
    // power button takes 174 to 200, the source button 146 to 172, and the label ends at 144.
    // Without the power button the source button moves to 174 and the label ends at 172.
    float x = origin.x + width;
    if (s.active) {
        x -= kIconButton;
        ImGui::SetCursorScreenPos(ImVec2(x, centre_y - kIconButton / 2));
        const bool power = icon_button(Icon::Power, theme_color(12)).clicked;
        tooltip_if_hovered("Остановить: повтор перестанет копиться (Ctrl+F9)");
        // Runs after the tooltip call, which must see the button as the last item. `s` keeps its
        // old values, so the rest of this row is still laid out as active.
        if (power) toggle_capture(*app.engine);
        x -= 2;
    }
    x -= kIconButton;
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y - kIconButton / 2));
    const bool pick = icon_button(Icon::Monitor, theme_color(12)).clicked;
    tooltip_if_hovered("Что записывать");
    if (pick) open_picker(app, pass);

    sidebar_state_label(app, s, origin.x + 8 + 7, x - 2, centre_y, origin.y);
    close_row(origin, width, kStateRowHeight);
}

// The source text over [left, right], cut at the right edge.
void sidebar_source_label(const BlockState& s, const FramePass& pass, float left, float right,
                          float top, float height) {
    ImGui::PushClipRect(ImVec2(left, top), ImVec2(right, top + height), true);
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    line_label(s.source, Family::Regular, kSmallPoints, theme_color(12));
    tooltip_if_hovered(source_tooltip(s.source, pass.running));
    ImGui::PopClipRect();
}

// From the right edge: "/ b", a blank, "a" (or a dash without a live ring), then 8
// points of gap and the source text in what is left.
void sidebar_buffer_line(const BlockState& s, const FramePass& pass) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = text_size(Family::Regular, kSmallPoints, "0").y;
    const float centre_y = origin.y + height / 2;
    float x = origin.x + width;
    if (!s.fill) {
        const std::string_view dash = "—";
        x -= text_size(Family::Regular, kSmallPoints, dash).x;
        line_at(x, centre_y, dash, Family::Regular, kSmallPoints, theme_color(9));
    } else {
        const std::string tip = buffer_tooltip(*s.fill);
        const std::string length = "/ " + status_clock_text(s.fill->buffer_secs);
        const std::string filled = status_clock_text(s.fill->seconds);
        // Rounds the blank's width to the nearest 1/32 of a pixel: 3.30 becomes 106/32 = 3.3125.
        const float blank =
            std::round(text_size(Family::Regular, kSmallPoints, " ").x * 32.0f) / 32.0f;
        x -= text_size(Family::Regular, kSmallPoints, length).x;
        line_at(x, centre_y, length, Family::Regular, kSmallPoints, theme_color(9));
        // The two numbers are separate items, so each needs the tooltip attached to it.
        tooltip_if_hovered(tip);
        x -= blank + text_size(Family::Regular, kSmallPoints, filled).x;
        line_at(x, centre_y, filled, Family::Regular, kSmallPoints, theme_color(12));
        tooltip_if_hovered(tip);
    }
    // Drawn last because its right limit is known only once the figures have been measured.
    sidebar_source_label(s, pass, origin.x, x - 8, origin.y, height);
    close_row(origin, width, height);
}

// The full width × 2: dim, with the filled share in green.
void buffer_bar(const BlockState& s) {
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(width, 2));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    painter()->AddRectFilled(min, max, to_imgui(white_alpha(20)), 1);
    // Without a fill the dim track stays visible, so the block keeps its height when a capture
    // starts or ends.
    if (!s.fill) return;
    const float share = buffer_bar_fraction(*s.fill);
    if (share <= 0) return;
    painter()->AddRectFilled(min, ImVec2(min.x + (max.x - min.x) * share, max.y),
                             to_imgui(kBarGreen), 1);
}

BlockState read_block_state(const App& app, const FramePass& pass) {
    const Engine& engine = *app.engine;
    BlockState s;
    // A non-empty `waiting_for` means the engine is waiting for a program to appear.
    const bool waiting = !engine.waiting_for.get().empty();
    s.active = engine_active(engine);
    s.capture_runs = pass.running.has_value();
    s.recording = recording_elapsed(engine);
    s.state = engine_state(s.capture_runs, s.recording.has_value(), waiting);
    s.fill = buffer_fill(engine);
    s.source = source_text(pass.working, app.windows);
    return s;
}

}  // namespace

void sidebar_bottom(App& app, FramePass& pass) {
    const BlockState s = read_block_state(app, pass);
    // The first group of rows is spaced 8 apart and the buttons 6. The horizontal spacing is
    // passed through unchanged, since the style variable holds both.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
    sidebar_state_row(app, pass, s);
    sidebar_buffer_line(s, pass);
    buffer_bar(s);
    add_space(2);
    ImGui::PopStyleVar();

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    // The order of the condition matters: the start button is drawn by the call itself, so an
    // active engine skips it altogether.
    if (!s.active && sidebar_start_button()) toggle_capture(*app.engine);
    // Asked here and not in the snapshot, so the answer comes after the clicks handled above. It
    // keeps the save row available for a stopped capture whose buffer can still be saved.
    const bool saveable = stopped_buffer_saveable(*app.engine);
    if (s.active || saveable) {
        // While the engine waits without a capture and nothing is saveable, the row is shown but
        // disabled. A save in progress, recognised by its label, also disables it, which prevents
        // a second request.
        const bool enabled = (s.capture_runs || saveable) && pass.save_button.label != "Сохраняю…";
        if (sidebar_save_replay_button(enabled, pass.save_button, pass.working, pass.status)) {
            // A callback set on `app` replaces the direct request to the engine.
            if (app.save_replay) {
                app.save_replay(app.engine);
            } else {
                request_replay_save(app.engine, false);
            }
        }
    }
    // This row is always drawn, so it does not jump in and out; without a live capture it is
    // merely disabled.
    if (sidebar_record_button(s.capture_runs, pass.working, s.recording.has_value())) {
        toggle_recording(app.engine);
    }
    ImGui::PopStyleVar();
}

}  // namespace kestrava
