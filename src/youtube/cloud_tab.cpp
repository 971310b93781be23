/*
 * Draws the channel's uploaded videos with Dear ImGui and reports clicks instead of acting on
 * them, apart from the refresh, which it starts itself. cloud_tab runs once per pass: it draws the
 * header, then either a hint, a loading label or the rows, and returns the result. Each row is
 * nested from card to thumbnail, text column and buttons, and they all write into the same
 * optional action. Positions are mostly set by hand from a row's origin, so the helpers depend on
 * where the cursor stands when they are called. Textures live in the caller's map and are kept
 * from one pass to the next.
 */
#include "youtube/cloud_tab.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "theme/accent.h"
#include "theme/buttons.h"
#include "theme/card_frame.h"
#include "theme/fonts.h"
#include "theme/menu_pieces.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/spinner.h"
#include "theme/text.h"
#include "theme/widget_core.h"
#include "youtube/cloud_video.h"
#include "youtube/cloud_video_fields.h"
#include "youtube/youtube_state.h"

namespace kestrava {

namespace {

constexpr Color kDangerRed{235, 87, 87, 255};
constexpr Color kBadgeFill{0, 0, 0, 190};
// The width and height are in unscaled units; cloud_thumbnail_size multiplies them by the scale to
// get the pixels the decoder should deliver.
constexpr float kThumbWidth = 192;
constexpr float kThumbHeight = 108;
constexpr float kRowGap = 8;
constexpr float kCardMargin = 10;
constexpr float kButtonHeight = 32;
constexpr float kIconTextButtonExtra = 42;  // icon, gaps and padding around the caption
// Used to align and centre what spinner() draws, which is not told this size, so the two have to
// agree.
constexpr float kSpinnerSide = 16;

constexpr std::string_view kNotConnectedHint =
    "YouTube не подключён. Подключите канал в настройках, на странице «Облако», — здесь "
    "появятся загруженные ролики.";
constexpr std::string_view kEmptyHint =
    "Здесь появятся ролики, загруженные на YouTube из Kestrava. Загрузить ролик — кнопка со "
    "стрелкой на плитке повтора, записи или нарезки.";
constexpr std::string_view kWatchTooltip = "Смотреть на YouTube";

// A one-line label in the layout, logged as a Text item, in a colour of any kind.
void wrapped_label(std::string_view text, Family family, float points, Color color) {
    text_label(text, family, points, color);
    log_text(text);
}

bool connected(const YouTubeState& youtube) { return youtube.account.has_value(); }

// cloud_job holds a single job, so rows with any other id keep their buttons while it runs.
bool row_is_busy(const YouTubeState& youtube, const CloudVideo& video) {
    return youtube.cloud_job.has_value() && youtube.cloud_job->video_id == video.id;
}

// The texture of a row with an image; made from a copy of the image the first time.
const Texture* row_texture(const CloudVideo& video, std::map<std::string, Texture>& thumbs) {
    if (!video.thumbnail) return nullptr;
    // Looked up by id alone: while an entry exists, a newer image under the same id is not
    // uploaded. The map's owner has to erase the entry for that.
    auto found = thumbs.find(video.id);
    if (found == thumbs.end()) {
        Texture texture;
        const RgbaImage& image = *video.thumbnail;
        texture.upload(image.width, image.height, image.pixels);
        found = thumbs.emplace(video.id, std::move(texture)).first;
    }
    // A texture that came out empty stays in the map, so the upload is not tried again on every
    // pass, and the row shows its placeholder. The pointer survives later insertions, as std::map
    // does not move its elements.
    return found->second.empty() ? nullptr : &found->second;
}

void set_action(std::optional<CloudRowAction>& slot, CloudRowAction::Kind kind,
                const CloudVideo& video) {
    CloudRowAction action{kind, video.id, {}};
    // The dialogs get the title as the row shows it, without control characters.
    if (kind != CloudRowAction::Kind::Watch) action.title = cloud_display_title(video.title);
    slot = std::move(action);
}

// The buttons are placed from the right edge, so their width is needed before they are drawn. It
// has to match what icon_text_button really takes up.
float icon_text_button_width(std::string_view text) {
    return text_size(Family::Regular, 15, text).x + kIconTextButtonExtra;
}

// The thumbnail area: the picture or the placeholder, the duration badge, and the
// watch click with its hand cursor and tooltip on a row with a usable id.
void thumbnail_area(const Texture* texture, const CloudVideo& video,
                    std::optional<CloudRowAction>& action) {
    // A row without a usable id still takes up the same area and shows its picture; it just gets
    // no click, cursor or tooltip.
    const bool usable = usable_video_id(video.id);
    Interaction item =
        allocate(ImVec2(kThumbWidth, kThumbHeight), widget_id(WidgetKind::CloudThumbnail));
    if (usable) sense_click(item);
    if (item.visible) {
        ImDrawList* p = painter();
        const ImRect& r = item.rect;
        if (texture != nullptr) {
            p->AddImage(texture->id(), r.Min, r.Max);
        } else {
            p->AddRectFilled(r.Min, r.Max, to_imgui(theme_color(0)), 6);
        }
        if (!video.duration_text.empty()) {
            constexpr float kBadgePoints = 12;
            // The badge sits 4 inside the lower right corner, with 4 of padding at the sides and 2
            // above and below: a text of 30 by 12 gets a box of 38 by 16.
            const ImVec2 text = text_size(Family::Regular, kBadgePoints, video.duration_text);
            const ImVec2 box_max(r.Max.x - 4, r.Max.y - 4);
            const ImVec2 box_min(box_max.x - text.x - 8, box_max.y - text.y - 4);
            p->AddRectFilled(box_min, box_max, to_imgui(kBadgeFill), 4);
            paint_text(p, ImVec2(box_min.x + 4, box_min.y + 2), Family::Regular, kBadgePoints,
                       kWhite, video.duration_text);
        }
    }
    log_widget(item, WidgetKind::CloudThumbnail, kWatchTooltip);
    if (!usable) return;
    // data() is enough here because the tooltip is a string literal and so ends in a null
    // character.
    if (item.hovered) ImGui::SetTooltip("%s", kWatchTooltip.data());
    if (item.clicked) set_action(action, CloudRowAction::Kind::Watch, video);
}

// The title on one line, cut with "…" when it does not fit the column.
void one_line_title(float column_width, std::string_view title) {
    constexpr float kTitlePoints = 17;
    ImFont* f = font(Family::Bold, kTitlePoints);
    if (f == nullptr) f = ImGui::GetFont();
    // Measured uncut: the height sets the line's rectangle, and RenderTextEllipsis takes the full
    // size to tell whether the text must be shortened.
    const ImVec2 size = text_size(Family::Bold, kTitlePoints, title);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect rect(origin, ImVec2(origin.x + column_width, origin.y + size.y));
    // Space is reserved before the visibility test, so a title that is clipped away still moves
    // the layout on. It is then neither painted nor logged.
    ImGui::ItemSize(rect);
    if (!ImGui::ItemAdd(rect, 0)) return;
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(theme_color(13)));
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), rect.Min, rect.Max, rect.Max.x,
                              rect.Max.x, title.data(), title.data() + title.size(), &size);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    log_text(title);
}

}  // namespace

std::vector<std::string_view> collect_nonempty_fields(
    const std::array<std::string_view, 3>& texts) {
    // The views still point at the caller's strings, which must outlive the result.
    std::vector<std::string_view> kept;
    for (std::string_view text : texts) {
        if (!text.empty()) kept.push_back(text);
    }
    return kept;
}

std::string cloud_meta_line(const CloudVideo& video) {
    // With "15.03.2024", "4:05" and an empty privacy label this gives "15.03.2024 · 4:05", with no
    // separator left at the end.
    return fmt::format("{}",
                       fmt::join(collect_nonempty_fields(
                                     {video.date_text, video.duration_text, video.privacy_label}),
                                 " · "));
}

ThumbnailSize cloud_thumbnail_size(float scale) {
    // Rounded to the nearest pixel: a scale of 1.25 gives 240 by 135, and 1.1 gives 211 by 119.
    return {static_cast<int>(std::lround(kThumbWidth * scale)),
            static_cast<int>(std::lround(kThumbHeight * scale))};
}

float cloud_text_column_width(float width_beside_thumbnail) {
    // The 420 is left for the buttons. With 892 beside the thumbnail the column gets 472; with 500
    // it would get 80 and is raised to 120, which leaves the buttons 380.
    return std::max(width_beside_thumbnail - 420, 120.0f);
}

bool cloud_refresh_button(const YouTubeState& youtube) {
    // No button is drawn during a fetch, so its place in the header stays empty until list_fetch
    // is gone.
    if (!connected(youtube) || youtube.list_fetch.has_value()) return false;
    return icon_text_button(Icon::ArrowsClockwise, "Обновить", theme_color(10)).clicked;
}

bool cloud_list_header(const YouTubeState& youtube) {
    constexpr std::string_view kTitle = "Облако";
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float right = origin.x + ImGui::GetContentRegionAvail().x;
    const ImVec2 title_size = text_size(Family::Bold, 26, kTitle);
    line_label(kTitle, Family::Bold, 26, theme_color(13));
    const float bottom_of_title = ImGui::GetCursorScreenPos().y;
    // The button sits at the right edge, centred on the title's line.
    const float top = origin.y + (title_size.y - kButtonHeight) * 0.5f;
    // The caption measured here must be the one cloud_refresh_button draws, or the button misses
    // the right edge.
    ImGui::SetCursorScreenPos(ImVec2(right - icon_text_button_width("Обновить"), top));
    const bool clicked = cloud_refresh_button(youtube);
    // Without a button the cursor is still at `top`, so the title decides the height; with one,
    // the lower of the two does.
    const float bottom = std::max(bottom_of_title, ImGui::GetCursorScreenPos().y);
    ImGui::SetCursorScreenPos(origin);
    // One item over the whole header replaces the hand-set cursor positions for the layout. ImGui
    // adds the item spacing after it again, so that is taken off first: with a bottom 40 below the
    // origin and a spacing of 8, the item is 32 high and the cursor ends at 40.
    ImGui::Dummy(ImVec2(std::max(right - origin.x, 1.0f),
                        bottom - origin.y - ImGui::GetStyle().ItemSpacing.y));
    return clicked;
}

void cloud_loading_label() {
    constexpr std::string_view kText = "Загружаю список роликов…";
    spinner();
    ImGui::SameLine();
    // The text's line centred on the spinner.
    const float line = text_size(Family::Regular, 13.5f, kText).y;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kSpinnerSide - line) * 0.5f);
    line_label(kText, Family::Regular, 13.5f, theme_color(11));
}

void cloud_row(float column_width, const CloudVideo& video) {
    ImGui::BeginGroup();
    // Has no height, but makes the group as wide as the column even when the texts are short.
    ImGui::Dummy(ImVec2(column_width, 0));
    // The item above already moved the cursor down by the item spacing, so only the rest of
    // kRowGap is added.
    add_space(kRowGap - ImGui::GetStyle().ItemSpacing.y);
    one_line_title(column_width, cloud_display_title(video.title));
    // The wrap position is relative to the window, like GetCursorPosX. Without it a long meta line
    // would run on under the buttons; with it the line may break, and the column grows taller.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column_width);
    ImGui::PushFont(font(Family::Regular, 14) != nullptr ? font(Family::Regular, 14)
                                                         : ImGui::GetFont());
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(theme_color(11)));
    const std::string meta = cloud_meta_line(video);
    ImGui::TextUnformatted(meta.data(), meta.data() + meta.size());
    log_text(meta);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

void cloud_row_actions(bool busy, std::optional<CloudRowAction>& action, const CloudVideo& video) {
    // The area runs from the cursor to the right edge; its items are centred on the
    // thumbnail's height.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float right = origin.x + ImGui::GetContentRegionAvail().x;
    const float centre_y = origin.y + kThumbHeight * 0.5f;
    // The spinner takes the place of all three buttons, so no rename or delete can be clicked on a
    // row whose job is still running.
    if (busy) {
        ImGui::SetCursorScreenPos(ImVec2(right - kSpinnerSide, centre_y - kSpinnerSide * 0.5f));
        spinner();
        return;
    }
    if (!usable_video_id(video.id)) return;
    struct Button {
        Icon icon;
        std::string_view text;
        Color color;
        CloudRowAction::Kind kind;
    };
    // Placed from the right edge leftwards, so on screen the order is the reverse: watch, rename,
    // delete.
    const Button buttons[] = {
        {Icon::Trash, "Удалить", kDangerRed, CloudRowAction::Kind::Delete},
        {Icon::PencilSimple, "Переименовать", theme_color(10), CloudRowAction::Kind::Rename},
        {Icon::ArrowSquareOut, "Смотреть", theme_color(10), CloudRowAction::Kind::Watch},
    };
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float x = right;
    for (const Button& button : buttons) {
        // With a right edge at 1000, a width of 110 and a gap of 8, the first button starts at 890
        // and the next one ends at 882.
        x -= icon_text_button_width(button.text);
        ImGui::SetCursorScreenPos(ImVec2(x, centre_y - kButtonHeight * 0.5f));
        if (icon_text_button(button.icon, button.text, button.color).clicked) {
            set_action(action, button.kind, video);
        }
        x -= gap;
    }
}

void cloud_video_row(const Texture* texture, const CloudVideo& video,
                     std::optional<CloudRowAction>& action, bool busy) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    thumbnail_area(texture, video, action);
    // In a window narrower than the thumbnail this would be negative; the column then still gets
    // its minimum of 120.
    const float beside = std::max(width - kThumbWidth - kRowGap, 0.0f);
    const float column = cloud_text_column_width(beside);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + kThumbWidth + kRowGap, origin.y));
    cloud_row(column, video);
    // Must be read right after cloud_row: its closing EndGroup makes the whole column the last
    // item, and any further item would replace that rectangle.
    const float column_bottom = ImGui::GetItemRectMax().y;
    const float actions_x = origin.x + kThumbWidth + kRowGap + column;
    ImGui::SetCursorScreenPos(ImVec2(actions_x, origin.y));
    // In a narrow row the buttons, placed from the right, can reach further left than actions_x.
    // The clip cuts them there instead of letting them cover the text.
    ImGui::PushClipRect(ImVec2(actions_x, origin.y),
                        ImVec2(origin.x + width, origin.y + kThumbHeight), true);
    ImGui::BeginGroup();
    // The buttons' area ends at the row's right edge.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SetCursorScreenPos(ImVec2(actions_x, origin.y));
    cloud_row_actions(busy, action, video);
    ImGui::EndGroup();
    ImGui::PopClipRect();
    // The row is as high as the thumbnail, or the text column when that is taller.
    ImGui::SetCursorScreenPos(origin);
    // Starting from the origin again, this gives the group the row's full size regardless of where
    // the cursor was put for the parts.
    ImGui::Dummy(ImVec2(width, std::max(kThumbHeight, column_bottom - origin.y)));
    ImGui::EndGroup();
}

void cloud_list_rows(const Texture* texture, const CloudVideo& video,
                     std::optional<CloudRowAction>& action, bool busy) {
    // The card's content starts inside its left margin but the window's content
    // region still reaches its right edge: the row ends at the card's right margin.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float saved_right = window->ContentRegionRect.Max.x;
    window->ContentRegionRect.Max.x = saved_right - kCardMargin;
    cloud_video_row(texture, video, action, busy);
    // The window is shared by all rows, so the edge has to be put back. Otherwise each row would
    // lose another 10, and the third would end 30 inside instead of 10.
    window->ContentRegionRect.Max.x = saved_right;
}

CloudTabResult cloud_tab(YouTubeState& youtube, std::map<std::string, Texture>& thumbs) {
    CloudTabResult result;
    if (cloud_list_header(youtube)) {
        // Sets list_fetch before returning if the worker starts, so with no rows yet the loading
        // label shows in this same pass.
        youtube.refresh_cloud_list(cloud_thumbnail_size(ui_scale()));
    }
    const bool is_connected = connected(youtube);
    // A reference, so cloud_videos must not be replaced until the rows are drawn;
    // refresh_cloud_list leaves it untouched.
    const std::vector<CloudVideo>& videos = youtube.cloud_videos;
    if (is_connected && !videos.empty()) {
        line_label(fmt::format("{} шт. на канале «{}»", videos.size(), youtube.account->channel),
                   Family::Regular, 15, theme_color(11));
    }
    add_space(8);
    horizontal_rule();
    add_space(18);

    if (!is_connected) {
        hint_text(kNotConnectedHint);
        add_space(8);
        result.open_settings = filled_button("Открыть настройки", accent_color(), 0, 36).clicked;
        return result;
    }
    // An error does not end the pass: rows from an earlier fetch are still drawn below it.
    if (!youtube.cloud_error.empty()) {
        wrapped_label(youtube.cloud_error, Family::Regular, 14, kDangerRed);
        add_space(8);
    }
    // The loading label is only for an empty list; during a refresh the rows already there stay
    // visible and usable.
    if (videos.empty()) {
        if (youtube.list_fetch.has_value()) {
            cloud_loading_label();
        } else {
            hint_text(kEmptyHint);
        }
        return result;
    }

    // cloud_list_rows takes the same kCardMargin off at the right, so the margin has to change in
    // both places together.
    const CardLook card{theme_color(2), std::nullopt, 10, kCardMargin, kCardMargin};
    // Every row has the same height, so only the visible ones are laid out, and
    // only they look up or make their textures.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(videos.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const CloudVideo& video = videos[static_cast<std::size_t>(i)];
            // The rows repeat the same widgets and captions, so each needs an id scope of its own.
            // The index is unique even if two videos had the same id or none.
            ImGui::PushID(i);
            const Texture* texture = row_texture(video, thumbs);
            const bool busy = row_is_busy(youtube, video);
            card_frame(card, [&] { cloud_list_rows(texture, video, result.action, busy); });
            // Kept inside the clipper's step, so the gap is part of the row height it measures.
            add_space(kRowGap);
            ImGui::PopID();
        }
    }
    clipper.End();
    return result;
}

}  // namespace kestrava
