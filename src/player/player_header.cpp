/*
 * Draws the top row of the player page and turns clicks into an action for the caller, a change in
 * the page state, or a direct call to the shell or clipboard. player_header measures the
 * right-hand buttons first, so that the title can be clipped before them, and
 * player_header_actions then places them from right to left. Measuring and placing go through the
 * same widths and gaps in separate functions, so they have to change together. With a watch link
 * the leftmost place goes to the split button of hosted_video_actions, else to the upload button.
 */
#include "player/player_header.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "platform/shell_open.h"
#include "theme/buttons.h"
#include "theme/fonts.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kRowHeight = 30.0f;
constexpr float kGap = 6.0f;
constexpr float kDividerWidth = 9.0f;
constexpr float kDividerHeight = 24.0f;
constexpr float kSplitHeight = 30.0f;
constexpr float kSplitCaptionPoints = 12.5f;
constexpr float kSegmentWidth = 30.0f;
constexpr std::string_view kBackLink = "\u2039  Библиотека";
constexpr std::string_view kWatchCaption = "Смотреть на YouTube";
constexpr std::string_view kExternalCaption = "Внешний плеер";
constexpr std::string_view kFullWindowKey = "F";
constexpr Color kSplitRed{235, 87, 87, 255};
constexpr Color kSplitGreen{76, 183, 130, 255};
constexpr auto kCopyFeedback = std::chrono::seconds(2);
// While the feedback shows, passes are asked for at this interval, so the green fill and check
// mark go away without any input.
constexpr auto kCopyRepaint = std::chrono::milliseconds(200);

void hover_text(bool hovered, std::string_view text) {
    // The length is passed along because a string_view need not end in a null, and "%.*s" keeps a
    // percent sign in a link from being read as a format.
    if (hovered) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// The 1-point outline the header draws around its framed buttons.
void outline(const Interaction& item) {
    if (!item.visible) return;
    painter()->AddRect(ImVec2(item.rect.Min.x + 0.5f, item.rect.Min.y + 0.5f),
                       ImVec2(item.rect.Max.x - 0.5f, item.rect.Max.y - 0.5f),
                       to_imgui(theme_color(8)), 6.0f, 0, 1.0f);
}

// A click-sensing part of a rectangle already allocated: its own id, no layout.
Interaction segment(const ImRect& rect, ImGuiID id, std::string_view label) {
    Interaction item;
    item.id = id;
    item.rect = rect;
    // ItemAdd registers the rectangle for hit testing without moving the layout cursor, and
    // returns false when it is clipped away.
    item.visible = ImGui::ItemAdd(rect, id);
    item.enabled = region_enabled();
    // Takes everything it needs from the item, so id, rect and enabled have to be filled in
    // before.
    sense_click(item);
    log_widget(item, WidgetKind::IconButton, label);
    return item;
}

}  // namespace

// False before the first copy. The limit is exclusive: 1.9 s after a copy still counts, exactly 2
// s does not.
bool link_copied(const PlayerPage& page, PageClock::time_point now) {
    if (!page.link_copied_at) return false;
    return now - *page.link_copied_at < kCopyFeedback;
}

Color hosted_segment_color(bool hovered, bool held, bool copied) {
    // The order sets the priority: the copy feedback hides the pointer states, and a held segment,
    // which is usually hovered too, gets the darker red.
    if (copied) return kSplitGreen;
    if (held) return scale_color(kSplitRed, 0.75f);
    if (hovered) return scale_color(kSplitRed, 0.87f);
    return kSplitRed;
}

std::string upload_button_caption(const HostedVideo& hosted) {
    if (!hosted.upload_progress) return "На YouTube";
    // The progress is a fraction: 0.42 gives "Загрузка 42%". It is rounded, so 0.996 already reads
    // 100%.
    return fmt::format("Загрузка {:.0f}%", *hosted.upload_progress * 100.0f);
}

float hosted_video_actions_width() {
    // The 42 points are 30 before the caption, for the play icon, and 12 after it; the 60 are the
    // copy and "more" segments at kSegmentWidth each. A caption 130 wide gives 232 in all.
    return text_size(Family::Bold, kSplitCaptionPoints, kWatchCaption).x + 42.0f + 60.0f;
}

float player_header_actions_width(const HostedVideo& hosted) {
    const float youtube = hosted.watch_link
                              ? hosted_video_actions_width()
                              : toolbar_button_width(upload_button_caption(hosted), "");
    // Five items stand in the row, the divider among them, so there are four gaps.
    return toolbar_button_width("", "") + kDividerWidth + toolbar_button_width("", kFullWindowKey) +
           toolbar_button_width(kExternalCaption, "") + youtube + 4 * kGap;
}

void hosted_video_actions(PlayerPage& page, std::string_view link, bool can_delete,
                          PageClock::time_point now, NextPass& next) {
    // Read before the clicks are handled, so a copy made in this pass shows its check mark from
    // the next one on.
    const bool copied = link_copied(page, now);
    if (copied) next.ask(kCopyRepaint);

    ImGui::PushID("hosted_video");
    // The whole button only takes its place: its three segments sense the pointer.
    const Interaction whole =
        allocate(ImVec2(hosted_video_actions_width(), kSplitHeight), ImGui::GetID("yt_split"));
    const float x0 = whole.rect.Min.x;
    const float x1 = whole.rect.Max.x;
    const float y0 = whole.rect.Min.y;
    const float y1 = whole.rect.Max.y;
    const float cy = (y0 + y1) * 0.5f;
    // The three parts share their edges and leave no dead strip: with x0 at 0 and a width of 232
    // they cover 0 to 172, 172 to 202 and 202 to 232.
    const ImRect watch_rect(ImVec2(x0, y0), ImVec2(x1 - 2 * kSegmentWidth, y1));
    const ImRect copy_rect(ImVec2(x1 - 2 * kSegmentWidth, y0), ImVec2(x1 - kSegmentWidth, y1));
    const ImRect more_rect(ImVec2(x1 - kSegmentWidth, y0), ImVec2(x1, y1));
    const Interaction watch = segment(watch_rect, ImGui::GetID("yt_watch"), "yt_watch");
    const Interaction copy = segment(copy_rect, ImGui::GetID("yt_copy"), "yt_copy");
    const Interaction more = segment(more_rect, ImGui::GetID("yt_more"), "yt_more");
    ImGui::PopID();

    // Painting comes after the segments have sensed the pointer, because the fills depend on their
    // hovered and held states.
    if (whole.visible) {
        ImDrawList* p = painter();
        p->AddRectFilled(watch_rect.Min, watch_rect.Max,
                         to_imgui(hosted_segment_color(watch.hovered, watch.held, false)), 6.0f,
                         ImDrawFlags_RoundCornersLeft);
        p->AddRectFilled(copy_rect.Min, copy_rect.Max,
                         to_imgui(hosted_segment_color(copy.hovered, copy.held, copied)), 0.0f,
                         ImDrawFlags_RoundCornersNone);
        p->AddRectFilled(more_rect.Min, more_rect.Max,
                         to_imgui(hosted_segment_color(more.hovered, more.held, false)), 6.0f,
                         ImDrawFlags_RoundCornersRight);
        // Drawn after the fills, which would otherwise cover the separators.
        for (const float x : {x1 - 2 * kSegmentWidth, x1 - kSegmentWidth}) {
            p->AddLine(ImVec2(x, y0 + 8), ImVec2(x, y1 - 8), to_imgui(white_alpha(90)), 1.0f);
        }
        paint_icon(p, ImVec2(x0 + 15, cy), 14.0f, Icon::Play, kWhite);
        paint_text(
            p,
            ImVec2(x0 + 30, centred_text_top(Family::Bold, kSplitCaptionPoints, kWatchCaption, cy)),
            Family::Bold, kSplitCaptionPoints, kWhite, kWatchCaption);
        paint_icon(p, copy_rect.GetCenter(), 15.0f, copied ? Icon::Check : Icon::Copy, kWhite);
        paint_icon(p, more_rect.GetCenter(), 15.0f, Icon::Trash, kWhite);
    }

    hover_text(watch.hovered, link);
    hover_text(copy.hovered, copied ? "Скопировано" : "Скопировать ссылку на YouTube");
    hover_text(more.hovered, "Удалить с YouTube");
    // Only an https address reaches the browser; open_in_shell refuses anything else.
    if (watch.clicked) open_in_shell(link);
    if (copy.clicked) {
        // ImGui expects a null-terminated string, which a string_view doesn't promise, hence the
        // copy.
        ImGui::SetClipboardText(std::string(link).c_str());
        page.link_copied_at = now;
        next.ask(kCopyRepaint);
    }
    if (more.clicked) {
        // Nothing is deleted here: the click opens the panel, and the deletion offer follows
        // can_delete. It sets the flag instead of toggling it, so an open panel stays open.
        page.upload_panel_open = true;
        page.offer_delete = can_delete;
    }
}

// `action` is written on a click and otherwise left as the caller passed it.
float player_header_actions(PlayerAction& action, PlayerPage& page, bool full_window,
                            const HostedVideo& hosted, float right, float top,
                            PageClock::time_point now, NextPass& next) {
    float x = right;
    // Each item is measured, then placed with its right edge at x.
    const auto place = [&](float width, float height) {
        // With right at 800 a button 30 wide starts at 770, and the gap then moves x to 764. Lower
        // items are centred in the row: the 24-point divider sits 3 points below top.
        x -= width;
        ImGui::SetCursorScreenPos(ImVec2(x, top + (kRowHeight - height) * 0.5f));
    };
    const auto gap = [&] { x -= kGap; };

    place(toolbar_button_width("", ""), kRowHeight);
    const Interaction trash = toolbar_button(Icon::Trash, "", "", std::nullopt);
    hover_text(trash.hovered, "Удалить: переместить файл в Корзину");
    // Asks for a confirmation with the file's path; the file itself isn't touched here.
    if (trash.clicked) action = {PlayerAction::Kind::ConfirmRecycle, page.player.file};
    gap();

    place(kDividerWidth, kDividerHeight);
    toolbar_divider();
    gap();

    place(toolbar_button_width("", kFullWindowKey), kRowHeight);
    const Interaction full = toolbar_button(full_window ? Icon::CornersIn : Icon::CornersOut, "",
                                            kFullWindowKey, std::nullopt);
    outline(full);
    hover_text(full.hovered, full_window ? "Показать меню (F или Esc)" : "Во всё окно (F)");
    if (full.clicked) action = {PlayerAction::Kind::ToggleFullWindow, {}};
    gap();

    place(toolbar_button_width(kExternalCaption, ""), kRowHeight);
    const Interaction external =
        toolbar_button(Icon::ArrowSquareOut, kExternalCaption, "", std::nullopt);
    outline(external);
    hover_text(external.hovered, "Открыть во внешнем плеере");
    // The player keeps its file absolute, so the desktop gets its file URI.
    if (external.clicked) open_with_explorer(page.player.file.native());
    gap();

    // The same test picks the width in player_header_actions_width, so both have to agree on which
    // button is shown.
    if (hosted.watch_link) {
        place(hosted_video_actions_width(), kSplitHeight);
        hosted_video_actions(page, *hosted.watch_link, hosted.can_delete, now, next);
    } else {
        const std::string caption = upload_button_caption(hosted);
        place(toolbar_button_width(caption, ""), kRowHeight);
        const Interaction upload = toolbar_button(Icon::UploadSimple, caption, "", std::nullopt);
        outline(upload);
        hover_text(upload.hovered, "Загрузить на ваш канал");
        // Opens or closes the panel, also while an upload runs; the click itself starts no upload.
        if (upload.clicked) page.upload_panel_open = !page.upload_panel_open;
    }
    // No gap follows the last item, so right - x equals player_header_actions_width.
    return x;
}

void player_header(PlayerAction& action, std::string_view title, PlayerPage& page, bool full_window,
                   const HostedVideo& hosted, PageClock::time_point now, NextPass& next) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float cy = start.y + kRowHeight * 0.5f;
    // Measured up front because the title is drawn before the buttons and has to know where they
    // begin.
    const float actions_left = right - player_header_actions_width(hosted);

    // The back link: a frameless button.
    const ImVec2 back_size = text_size(Family::Regular, 13.0f, kBackLink);
    ImGui::SetCursorScreenPos(ImVec2(start.x, cy - back_size.y * 0.5f));
    ImGui::PushID("player_header");
    Interaction back = allocate(back_size, ImGui::GetID("back"));
    sense_click(back);
    ImGui::PopID();
    if (back.visible) {
        paint_text(painter(),
                   ImVec2(back.rect.Min.x, centred_text_top(Family::Regular, 13.0f, kBackLink, cy)),
                   Family::Regular, 13.0f, theme_color(12), kBackLink);
    }
    log_widget(back, WidgetKind::Text, kBackLink);
    if (back.clicked) action = {PlayerAction::Kind::Close, {}};

    // The separator and the title, clipped before the actions.
    const float title_right = actions_left - kGap;
    float x = back.rect.Max.x + kGap;
    row_label("/", Family::Regular, 13.0f, theme_color(9), x, cy, title_right);
    x += text_size(Family::Regular, 13.0f, "/").x + kGap;
    row_label(title, Family::Bold, 14.0f, theme_color(13), x, cy, title_right);

    player_header_actions(action, page, full_window, hosted, right, start.y, now, next);

    // The row as one item, so that the page continues below it.
    ImGui::SetCursorScreenPos(start);
    // Placing the buttons moved the cursor around, so it goes back to the start and one item of
    // row height takes up the space. The lower bound keeps the width positive when no room is
    // left.
    ImGui::Dummy(ImVec2(std::max(right - start.x, 1.0f), kRowHeight));
}

}  // namespace kestrava
