/*
 * Draws the source picker as a centred modal card and reports what the user did.
 * source_picker_window first takes in finished previews, then sets up the backdrop and window, and
 * source_picker_body draws tabs, card grid and options row. PassState carries the inputs and the
 * outcome through these steps; apart from the open tab, clicks only fill the outcome, and the
 * caller applies it to the settings. Rows are placed by hand: items go at computed rectangles
 * through place, then the cursor is reset and one Dummy reserves the row's space.
 */
#include "sources/source_picker_window.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "theme/card_frame.h"
#include "theme/combo.h"
#include "theme/covered_area.h"
#include "theme/hover_text.h"
#include "theme/icons.h"
#include "theme/overlay.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

// The strip is the tab height plus a margin of 4 above and below: 36 + 8 = 44.
constexpr float kTabStripHeight = 44;
constexpr float kTabHeight = 36;
constexpr float kTitleRow = 34;
constexpr float kCardGap = 16;
constexpr float kRowGap = 12;
constexpr float kLabelPoints = 15;
constexpr Color kSelectedGreen{76, 183, 130, 255};
constexpr std::string_view kNoWindows = "Нет открытых окон. Запустите игру, и она появится здесь.";

struct Layout {
    float width;  // W
    float card;   // c
    float image;  // h
};

// On a screen 1920 wide the body is 980, a card (980 - 16) / 2 = 482 and its image 482 * 9 / 16 =
// 271.125 high. The 16:9 shape is that of the 384 × 216 stills, so they fill the image area
// undistorted.
Layout layout_for(float screen_width) {
    const float width = picker_card_width(screen_width);
    const float card = (width - kCardGap) / 2;
    return {width, card, card * 9 / 16};
}

// What the body writes while it is drawn.
struct PassState {
    SourcePicker& picker;
    const Settings& working;
    const std::vector<Monitor>& monitors;
    const Layout layout;
    // `close` is set before drawing when escape or a backdrop click asks for it; the body only
    // ever adds a choice or a close.
    PickerOutcome outcome;
};

// An item at a rectangle of the caller's, which lays out the rows itself: unlike
// allocate_rect nothing moves the cursor.
Interaction place(const ImRect& rect, ImGuiID id) {
    Interaction item;
    item.id = id;
    item.rect = rect;
    // ItemAdd registers the rectangle with ImGui and returns false when it is clipped away, which
    // lets source_card skip the painting.
    item.visible = ImGui::ItemAdd(rect, id);
    item.enabled = region_enabled();
    return item;
}

// Hashes scope and index through ImGui's id stack, so tab 0, card 0 and sound segment 0 get
// different ids. Both pushes must be popped again, or later ids in the window would change.
ImGuiID scoped_id(const char* scope, int index) {
    ImGui::PushID(scope);
    ImGui::PushID(index);
    const ImGuiID id = ImGui::GetID("##item");
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

// Icon and label centred together in `rect`: the icon `icon_offset` from the pair's
// left edge, the label `label_offset` from it.
void icon_and_label(const ImRect& rect, Icon icon, float icon_points, float icon_offset,
                    std::string_view label, float label_points, float label_offset, Color color) {
    const float label_width = text_size(Family::Bold, label_points, label).x;
    // The pair is label_offset + label_width wide. With an offset of 26 and a label 74 wide that
    // is 100, so it starts 50 left of the centre.
    const float left = rect.GetCenter().x - (label_offset + label_width) / 2;
    const float centre_y = rect.GetCenter().y;
    paint_icon(painter(), ImVec2(left + icon_offset, centre_y), icon_points, icon, color);
    paint_text(
        painter(),
        ImVec2(left + label_offset, centred_text_top(Family::Bold, label_points, label, centre_y)),
        Family::Bold, label_points, color, label);
}

void tab_strip(PassState& s) {
    static constexpr std::array<std::pair<Icon, std::string_view>, 2> kTabs{
        {{Icon::SquaresFour, "Приложения"}, {Icon::Monitor, "Весь экран"}}};
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = s.layout.width;
    painter()->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + kTabStripHeight),
                             to_imgui(theme_color(2)), 8);
    // A margin of 4 at each end leaves two equal tabs: (980 - 8) / 2 = 486 each.
    const float tab_width = (width - 8) / 2;
    for (std::uint32_t i = 0; i < kTabs.size(); ++i) {
        const ImVec2 min(origin.x + 4 + tab_width * static_cast<float>(i), origin.y + 4);
        const ImRect rect(min, ImVec2(min.x + tab_width, min.y + kTabHeight));
        Interaction tab = place(rect, scoped_id("picker_tab", static_cast<int>(i)));
        sense_click(tab);
        // Read before the click is applied, so the highlight moves on the next pass, whereas the
        // grid below already shows the new tab in this one.
        const bool selected = s.picker.tab == i;
        if (tab.clicked) s.picker.tab = i;
        if (selected) painter()->AddRectFilled(rect.Min, rect.Max, to_imgui(theme_color(6)), 6);
        const Color color = theme_color(selected || tab.hovered ? 13 : 11);
        icon_and_label(rect, kTabs[i].first, 16, 8, kTabs[i].second, kLabelPoints, 26, color);
        log_widget(tab, WidgetKind::PickerTab, kTabs[i].second,
                   selected ? item_state::kOn : std::uint8_t{0});
    }
    // place has not moved the cursor, so the strip's height is reserved here for whatever follows.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, kTabStripHeight));
}

// A spinner in the middle of the image area: a three-quarter arc turning once a
// second.
void source_card_image(const ImRect& area) {
    constexpr float kRadius = 9;
    // The angle comes from ImGui's clock alone, so the spinners keep no state and all turn in
    // step.
    const float start = static_cast<float>(ImGui::GetTime()) * 2 * std::numbers::pi_v<float>;
    ImDrawList* p = painter();
    p->PathArcTo(area.GetCenter(), kRadius, start, start + 1.5f * std::numbers::pi_v<float>, 24);
    p->PathStroke(to_imgui(theme_color(11)), 0, 2.5f);
}

// The card's picture, frame and label; nothing of it is drawn when the grid has
// scrolled it out of sight.
void paint_source_card(const PassState& s, const SourceItem& item, const ImRect& rect,
                       float image_bottom, bool hovered) {
    const ImRect image(rect.Min, ImVec2(rect.Max.x, image_bottom));
    ImDrawList* p = painter();
    // This black base is also the final picture of a card whose key is in `no_preview`.
    p->AddRectFilled(image.Min, image.Max, IM_COL32(0, 0, 0, 255), 8);
    record_opaque_card(*p, image, 8);
    // A texture wins over everything. The spinner shows only while the key is in neither
    // collection, that is, while a result may still come.
    if (const auto texture = s.picker.textures.find(item.preview_key);
        texture != s.picker.textures.end()) {
        p->AddImageRounded(texture->second.id(), image.Min, image.Max, ImVec2(0, 0), ImVec2(1, 1),
                           IM_COL32_WHITE, 8);
    } else if (!s.picker.no_preview.contains(item.preview_key)) {
        source_card_image(image);
    }
    // The green frame takes precedence, so hovering the selected card does not change its frame.
    if (item.selected) {
        p->AddRect(image.Min, image.Max, to_imgui(kSelectedGreen), 8, 0, 3);
    } else if (hovered) {
        p->AddRect(image.Min, image.Max, to_imgui(theme_color(13)), 8, 0, 2);
    }

    // 17 is half of kTitleRow, which centres icon and label in the row under the image.
    const float centre_y = image.Max.y + 17;
    float label_left = rect.Min.x + 2;
    if (item.program_path) {
        const auto icon = s.picker.textures.find(PreviewKey::exe(*item.program_path));
        // A window without an icon, or whose icon has not come yet, starts its label at 2. With
        // the icon, drawn from 2 to 22, the label moves to 30, leaving a gap of 8.
        if (icon != s.picker.textures.end()) {
            const ImVec2 min(rect.Min.x + 2, centre_y - 10);
            p->AddImage(icon->second.id(), min, ImVec2(min.x + 20, min.y + 20));
            label_left = rect.Min.x + 30;
        }
    } else {
        paint_icon(p, ImVec2(rect.Min.x + 12, centre_y), 18, Icon::Monitor, theme_color(13));
        label_left = rect.Min.x + 30;
    }
    // A title can be wider than the card; this cuts it at the card's edge. Intersecting with the
    // current clip also keeps it inside the scrolled grid.
    p->PushClipRect(ImVec2(label_left, image.Max.y), rect.Max, true);
    paint_text(
        p, ImVec2(label_left, centred_text_top(Family::Bold, kLabelPoints, item.label, centre_y)),
        Family::Bold, kLabelPoints, theme_color(13), item.label);
    p->PopClipRect();
}

void source_card(PassState& s, const SourceItem& item, float left, float top, int index) {
    const Layout& l = s.layout;
    const ImRect rect(ImVec2(left, top), ImVec2(left + l.card, top + l.image + kTitleRow));
    Interaction card = place(rect, scoped_id("source_card", index));
    sense_click(card);
    // Only the painting depends on visibility; the item is still placed and logged when it is
    // scrolled out.
    if (card.visible) paint_source_card(s, item, rect, top + l.image, card.hovered);
    log_widget(card, WidgetKind::SourceCard, item.label,
               item.selected ? item_state::kOn : std::uint8_t{0});
    if (card.clicked) {
        s.outcome.choice = item.choice;
        s.outcome.close = true;
    }
}

// Rebuilt on each pass from the working settings, so the selected card follows them without any
// selection state of its own.
std::vector<SourceItem> items_of(const PassState& s) {
    return s.picker.tab == 1 ? monitor_source_items(s.monitors, s.working)
                             : window_source_items(s.picker.windows, s.working);
}

void source_grid(PassState& s, const std::vector<SourceItem>& items) {
    const Layout& l = s.layout;
    for (std::size_t i = 0; i < items.size(); i += 2) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // The min handles an odd count: with 5 items the rows start at 0, 2 and 4, and the last
        // holds one card. `j` runs over the whole list, which keeps the card ids unique across
        // rows.
        for (std::size_t j = i; j < std::min(i + 2, items.size()); ++j) {
            const float left = origin.x + static_cast<float>(j - i) * (l.card + kCardGap);
            source_card(s, items[j], left, origin.y, static_cast<int>(j));
        }
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(l.width, l.image + kTitleRow));
        add_space(kRowGap);
    }
}

void capture_summary(const PassState& s) {
    // A height of 0 stands for the source's own resolution; 1080 at 60 gives "1080p, 60 fps".
    const std::string resolution = s.working.height == 0 ? std::string("Исходное разрешение")
                                                         : fmt::format("{}p", s.working.height);
    line_label(fmt::format("{}, {} fps", resolution, s.working.fps), Family::Bold, kLabelPoints,
               theme_color(13));
    add_space(2);
    line_label(s.picker.tab == 0
                   ? "Пишется окно. Запись начнётся заново."
                   : "Пишется весь экран и весь звук системы. Запись начнётся заново.",
               Family::Regular, 13, theme_color(11));
}

void quality_button(PassState& s, ImVec2 min) {
    const ImRect rect(min, ImVec2(min.x + 34, min.y + 34));
    Interaction button = place(rect, scoped_id("picker_quality", 0));
    sense_click(button);
    if (button.hovered) painter()->AddRectFilled(rect.Min, rect.Max, to_imgui(theme_color(5)), 6);
    paint_icon(painter(), rect.GetCenter(), 18, Icon::GearSix,
               theme_color(button.hovered ? 13 : 11));
    log_widget(button, WidgetKind::IconButton, "GearSix");
    hover_text("Качество видео");
    if (button.clicked) {
        s.outcome.choice = OpenRecordingSettings{};
        s.outcome.close = true;
    }
}

// `value` is what audio_follows_video becomes when the segment is chosen, and the same field
// decides which segment is lit.
struct AudioSegment {
    Icon icon;
    std::string_view label;
    std::string_view tip;
    bool value;
};
constexpr std::array<AudioSegment, 2> kAudio{
    {{Icon::SpeakerHigh, "Весь звук", "Всё, что слышно на ПК", false},
     {Icon::SquaresFour, "Звук приложения",
      "Только игра: без музыки, уведомлений и голосового чата", true}}};

float audio_segment_width() {
    const std::array<std::string_view, 2> labels{kAudio[0].label, kAudio[1].label};
    const std::vector<ImVec2> sizes = layout_option_texts(Family::Bold, 13.5f, labels);
    // Both segments share the wider label's width. icon_and_label puts 24 before the label, so 46
    // leaves at least 22 spare, or 11 on each side.
    return std::max(sizes[0].x, sizes[1].x) + 46;
}

void audio_selector(PassState& s, ImVec2 min, float segment) {
    painter()->AddRectFilled(min, ImVec2(min.x + 2 * segment + 8, min.y + 40),
                             to_imgui(theme_color(2)), 8);
    for (std::size_t i = 0; i < kAudio.size(); ++i) {
        const ImVec2 at(min.x + 4 + segment * static_cast<float>(i), min.y + 4);
        const ImRect rect(at, ImVec2(at.x + segment, at.y + 32));
        Interaction item = place(rect, scoped_id("picker_audio", static_cast<int>(i)));
        sense_click(item);
        const bool selected = s.working.audio_follows_video == kAudio[i].value;
        if (selected) painter()->AddRectFilled(rect.Min, rect.Max, to_imgui(theme_color(6)), 6);
        const Color color = theme_color(selected || item.hovered ? 13 : 11);
        icon_and_label(rect, kAudio[i].icon, 15, 7, kAudio[i].label, 13.5f, 24, color);
        log_widget(item, WidgetKind::AudioChoice, kAudio[i].label,
                   selected ? item_state::kOn : std::uint8_t{0});
        hover_text(kAudio[i].tip);
        // Unlike a card, a segment leaves the picker open. A click on the lit segment is ignored,
        // which avoids asking for a change that is none; the highlight moves once the caller has
        // written the choice to the settings.
        if (item.clicked && !selected) s.outcome.choice = ChooseAudioFollowsVideo{kAudio[i].value};
    }
}

// The summary on the left; the quality button and, on the windows' tab, the sound
// selector at the right end of the row.
void picker_options(PassState& s) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float segment = audio_segment_width();
    // Must match what is drawn below: button 34, gap 12, then two segments with margins of 4. A
    // segment of 150 gives 34 + 12 + 300 + 8 = 354; on the monitors' tab only the button's 34
    // remains.
    const float controls = 34 + (s.picker.tab == 0 ? 12 + 2 * segment + 8 : 0);
    const float right = origin.x + s.layout.width;
    // Long summary text is cut 12 before the controls instead of running under them.
    ImGui::PushClipRect(origin, ImVec2(right - controls - 12, origin.y + 200), true);
    // Grouping makes the summary's lines one item, so GetItemRectMax below gives the bottom of
    // them all rather than of the last line's own item.
    ImGui::BeginGroup();
    capture_summary(s);
    ImGui::EndGroup();
    ImGui::PopClipRect();
    const float summary_bottom = ImGui::GetItemRectMax().y;
    // At least 40, the selector's height; a taller summary grows the row, and the controls stay
    // centred on it.
    const float row_height = std::max(summary_bottom - origin.y, 40.0f);
    const float centre_y = origin.y + row_height / 2;
    float x = right - controls;
    quality_button(s, ImVec2(x, centre_y - 17));
    if (s.picker.tab == 0) audio_selector(s, ImVec2(x + 34 + 12, centre_y - 20), segment);
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(s.layout.width, row_height));
}

void source_picker_body(PassState& s) {
    tab_strip(s);
    add_space(16);
    // Built after tab_strip, so a tab click changes the cards in the same pass.
    const std::vector<SourceItem> items = items_of(s);
    if (items.empty()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + s.layout.width);
        hint_text(kNoWindows);
        ImGui::PopTextWrapPos();
    } else {
        const float screen_height = ImGui::GetMainViewport()->Size.y;
        // Leaves 260 of the screen for the rest of the picker: a height of 700 allows 440, 1080 is
        // capped at 600, and 400 is held at 240.
        const float most = std::clamp(screen_height - 260, 240.0f, 600.0f);
        // The integer division rounds up before the cast: 5 items make (5 + 1) / 2 = 3 rows.
        const auto rows = static_cast<float>((items.size() + 1) / 2);
        // Mirrors the row height and gap of source_grid and has to change with them. At a width of
        // 980, 3 rows need 3 * 317.125 = 951.375, so the grid is cut to `most` and scrolls.
        const float content = rows * (s.layout.image + kTitleRow + kRowGap);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        // NoScrollbar hides only the bar; the mouse wheel still scrolls the grid.
        ImGui::BeginChild("##picker_grid", ImVec2(s.layout.width, std::min(content, most)), false,
                          ImGuiWindowFlags_NoScrollbar);
        source_grid(s, items);
        // ImGui requires EndChild whatever BeginChild returned, and the pushed styles are popped
        // after it, in matching numbers.
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
    add_space(8);
    picker_options(s);
}

}  // namespace

float picker_card_width(float screen_width) {
    // Keeps 40 free on each side where possible: 1000 gives 920 and 1920 stops at 980. Below 500
    // the width stays at 420, so the side margins shrink.
    return std::clamp(screen_width - 80, 420.0f, 980.0f);
}

PickerOutcome source_picker_window(SourcePicker& picker, const Settings& working,
                                   const std::vector<Monitor>& monitors, bool escape) {
    // Comes before any drawing, so new textures show in this pass and stills of a changed monitor
    // list are gone before a card looks them up.
    take_preview_results(picker, monitors.size());
    const bool backdrop_clicked = modal_backdrop();
    if (ImGuiWindow* backdrop = ImGui::FindWindowByName("##modal_backdrop_0")) {
        // The backdrop is raised first and the picker's own window after it, which leaves the
        // picker on top; the reverse order would cover it.
        ImGui::BringWindowToDisplayFront(backdrop);
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    PassState s{picker, working, monitors, layout_for(viewport->Size.x), {}};
    s.outcome.close = escape || backdrop_clicked;

    // Set on every pass with a centre pivot, because the auto-sized window changes height with the
    // tab and the number of cards.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::Begin("##source_picker", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_AlwaysAutoResize);
    // Begun before the central area, yet drawn above it.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    card_frame(CardLook{theme_color(0), theme_color(8), 12, 20, 20},
               [&] { source_picker_body(s); });
    // End has to follow Begin on every path, and the three style variables pushed above are popped
    // only after it.
    ImGui::End();
    ImGui::PopStyleVar(3);
    return s.outcome;
}

}  // namespace kestrava
