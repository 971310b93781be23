/*
 * Draws the grid in immediate mode: each pass senses input, paints, and returns at most one
 * action. gallery_grid runs the filter header first, takes the rows from the view, lets GridPass
 * lay out the band near the screen, and then requests thumbnails for that band. GridPass turns row
 * positions into tiles through gallery_tile, which registers the star and the tile with ImGui
 * before painting them. Vertical item spacing is zero throughout the rows, since their positions
 * come from the precomputed tops.
 */
#include "gallery/gallery_grid.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "gallery/day_number.h"
#include "gallery/filter_bar.h"
#include "gallery/item_menu.h"
#include "platform/text.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/settings_rows.h"
#include "theme/text.h"
#include "theme/widget_core.h"

namespace kestrava {

namespace {

constexpr float kHeaderGap = 16;
constexpr float kHeadingPoints = 17;
constexpr float kCountPoints = 14;
constexpr float kHeadingBaselineInset = 14;
constexpr float kCountGap = 10;

constexpr float kRounding = 6;
constexpr float kPlaceholderIcon = 28;
constexpr float kPlayRadius = 24;
constexpr float kBadgePoints = 13;
constexpr float kBadgeRounding = 4;
constexpr float kBadgeInset = 6;
constexpr float kTitlePoints = 13;
constexpr float kMetaPoints = 11.5F;
constexpr float kStarIcon = 16;
const ImVec2 kStarOffset{34, 8};  // from the picture's top right, leftwards and down
const ImVec2 kStarSize{26, 24};
const ImVec2 kMarkSize{30, 21};

constexpr Color kHoverShade{0, 0, 0, 90};
constexpr Color kPlayDisc{0, 0, 0, 160};
constexpr Color kBadgeFill{0, 0, 0, 190};
constexpr Color kMarkRed{235, 87, 87, 255};
constexpr Color kStarFillHovered{0, 0, 0, 230};
constexpr Color kStarFill{0, 0, 0, 170};
constexpr Color kStarGold{255, 200, 61, 255};
constexpr Color kStarIdle{170, 170, 170, 170};

constexpr std::string_view kStarTooltip = "В избранное";
constexpr std::string_view kUnstarTooltip = "Убрать из избранного";

ImVec2 operator+(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

void tooltip(std::string_view text) {
    // A string_view need not end in a null byte, so the length is passed along; the fixed format
    // also keeps percent signs in the text literal.
    ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// The whole picture area: the texture, else the placeholder with the camera.
void paint_picture(ImDrawList* draw, const ImRect& thumb, const Texture* texture) {
    // Null means the view has no texture for the file; an empty texture gets the same placeholder.
    if (texture != nullptr && !texture->empty()) {
        draw->AddImageRounded(texture->id(), thumb.Min, thumb.Max, ImVec2(0, 0), ImVec2(1, 1),
                              IM_COL32_WHITE, kRounding);
        return;
    }
    draw->AddRectFilled(thumb.Min, thumb.Max, to_imgui(theme_color(2)), kRounding);
    paint_icon(draw, thumb.GetCenter(), kPlaceholderIcon, Icon::VideoCamera, theme_color(12));
}

void paint_hover(ImDrawList* draw, const ImRect& thumb, bool hovered) {
    if (!hovered) {
        // The outline is pulled in by half a pixel on each side, so its stroke stays within the
        // picture.
        draw->AddRect(thumb.Min + ImVec2(0.5F, 0.5F), thumb.Max + ImVec2(-0.5F, -0.5F),
                      to_imgui(theme_color(8)), kRounding, ImDrawFlags_None, 1);
        return;
    }
    draw->AddRectFilled(thumb.Min, thumb.Max, to_imgui(kHoverShade), kRounding);
    const ImVec2 c = thumb.GetCenter();
    draw->AddCircleFilled(c, kPlayRadius, to_imgui(kPlayDisc));
    // The corners lie at x -7, -7 and 12, which average about -0.7, so the triangle looks centred
    // on the disc although its box is not.
    draw->AddTriangleFilled(c + ImVec2(-7, -11), c + ImVec2(12, 0), c + ImVec2(-7, 11),
                            IM_COL32_WHITE);
}

// The badge grows left and up from a corner 6 px inside the picture's bottom right. A text of 30
// by 13 gives a box of 42 by 17, with 6 px of padding at the sides and 2 px above and below.
void paint_badge(ImDrawList* draw, const ImRect& thumb, double seconds) {
    const std::string text = duration_badge(seconds);
    const ImVec2 size = text_size(Family::Regular, kBadgePoints, text);
    const ImVec2 max = thumb.Max + ImVec2(-kBadgeInset, -kBadgeInset);
    const ImVec2 min = max + ImVec2(-(size.x + 12), -(size.y + 4));
    draw->AddRectFilled(min, max, to_imgui(kBadgeFill), kBadgeRounding);
    paint_text(draw, min + ImVec2(6, 2), Family::Regular, kBadgePoints, kWhite, text);
}

void paint_uploaded_mark(ImDrawList* draw, const ImRect& thumb) {
    const ImVec2 min = thumb.Min + ImVec2(8, 8);
    const ImVec2 max = min + kMarkSize;
    draw->AddRectFilled(min, max, to_imgui(kMarkRed), kRounding);
    const ImVec2 m((min.x + max.x) / 2, (min.y + max.y) / 2);
    draw->AddTriangleFilled(m + ImVec2(-3.5F, -5), m + ImVec2(5.5F, 0), m + ImVec2(-3.5F, 5),
                            IM_COL32_WHITE);
}

// The title line: whole when it fits one row at the width, else cut.
void paint_title(ImDrawList* draw, ImVec2 at, float width, std::string_view title) {
    ImFont* face = font(Family::Regular, kTitlePoints);
    const float line = face->FontSize;
    // Measured with wrapping at the width, so the height tells the number of rows. With a line
    // height of 13, one row measures 13 and two measure 26, on either side of the limit of 19.5.
    const ImVec2 wrapped = face->CalcTextSizeA(face->FontSize, FLT_MAX, width, title.data(),
                                               title.data() + title.size());
    if (wrapped.y <= line * 1.5F) {
        paint_text(draw, at, Family::Regular, kTitlePoints, theme_color(13), title);
        return;
    }
    // The cut depends on the title alone and not on the width, so a given title is shortened the
    // same way at every tile size.
    paint_text(draw, at, Family::Regular, kTitlePoints, theme_color(13), shortened_title(title));
}

void paint_star(ImDrawList* draw, const ImRect& area, bool starred, bool hovered) {
    draw->AddRectFilled(area.Min, area.Max, to_imgui(hovered ? kStarFillHovered : kStarFill),
                        kRounding);
    // A set star stays gold under the pointer; hovering whitens only an unset one.
    const Color ink = starred ? kStarGold : hovered ? kWhite : kStarIdle;
    paint_icon(draw, area.GetCenter(), kStarIcon, Icon::Star, ink);
}

// Heading row: the day in bold and the group's count beside it.
void draw_heading(const ImRect& row, std::string_view heading, std::size_t count) {
    ImDrawList* draw = painter();
    // Both texts are placed by their bottom edge, so the larger heading and the smaller count end
    // at the same height.
    const float bottom = row.Max.y - kHeadingBaselineInset;
    const ImVec2 size = text_size(Family::Bold, kHeadingPoints, heading);
    paint_text(draw, ImVec2(row.Min.x, bottom - size.y), Family::Bold, kHeadingPoints,
               theme_color(13), heading);
    const std::string count_text = day_count_text(count);
    const ImVec2 count_size = text_size(Family::Regular, kCountPoints, count_text);
    paint_text(draw, ImVec2(row.Min.x + size.x + kCountGap, bottom - count_size.y), Family::Regular,
               kCountPoints, theme_color(12), count_text);
}

// No widget is held and no popup (such as a tile's menu) is open: a tile out of
// sight then does nothing but take its place.
bool nothing_held_or_open() {
    return ImGui::GetActiveID() == 0 &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// The state of one pass. It holds references to the caller's view and lookup, so it must not
// outlive the gallery_grid call. draw_rows fills band and action, which are meaningful only after
// it has run.
struct GridPass {
    GalleryView& view;
    const WatchLinkLookup& lookup;
    std::int64_t today;
    GridGeometry geometry;
    const GridRows& grid;
    RowRange band;
    std::optional<TileAction> action;

    void draw_tile_row(const GridRow& row) {
        // The group makes the row a single item, so the cursor ends up below the whole row at its
        // left edge, where draw_rows measures the space left over.
        ImGui::BeginGroup();
        for (std::size_t n = 0; n < row.count; ++n) {
            if (n > 0) ImGui::SameLine(0, kTileGap);
            // Two steps of indexing: the row addresses kept, and kept addresses the view's items.
            // For row.first 4 and n 2, the item is items[kept[6]].
            const LibraryItem& item = view.items()[grid.kept[row.first + n]];
            // Calling an empty std::function would throw, so a missing lookup counts as no link.
            const std::optional<std::string> link =
                lookup ? lookup(item.path) : std::optional<std::string>{};
            // A tile without an action leaves an earlier one in place, while a later action
            // replaces it.
            if (auto chosen = gallery_tile(view, item, geometry, link)) action = std::move(chosen);
        }
        ImGui::EndGroup();
    }

    // Lays out the rows within one screen of the visible part; the rows above and
    // below them are allocated as one space each.
    void draw_rows() {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImRect clip = window->ClipRect;
        const float width = ImGui::GetContentRegionAvail().x;
        // Taken before anything is laid out: the values in tops are offsets from this point. It is
        // a screen position, so it moves as the window scrolls.
        const float top = window->DC.CursorPos.y;
        const float x = window->DC.CursorPos.x;
        const std::span<const float> tops = grid.tops;
        // When the grid lies wholly to the left or right of the clip area, no rows are looked up
        // and band keeps its initial value.
        if (x + width >= clip.Min.x && x <= clip.Max.x) {
            // The limits are relative to the grid's top. With a clip height of 800 and the grid
            // scrolled up by 2000, they are 1200 and 3600: the visible 2000 to 2800 and one screen
            // on either side.
            band = rows_reaching(tops, clip.Min.y - clip.GetHeight() - top,
                                 clip.Max.y + clip.GetHeight() - top);
        }
        const auto space = [&](float height) {
            if (height > 0) ImGui::Dummy(ImVec2(width, height));
        };
        // tops holds one more value than there are rows, the last being the total height. The
        // space here, the rows of the band and the space after them therefore add up to the same
        // height for any band, which keeps the scroll range steady.
        space(tops[band.first]);
        for (std::size_t i = band.first; i < band.last; ++i) {
            const GridRow& row = grid.rows[i];
            const ImRect rect(ImVec2(x, top + tops[i]), ImVec2(x + width, top + tops[i + 1]));
            if (row.header) {
                ImGui::Dummy(rect.GetSize());
                // In a heading row, first leads to an item of the day and count is the size of the
                // whole group, not of one row.
                const LibraryItem& first = view.items()[grid.kept[row.first]];
                draw_heading(rect, day_heading(first.day, today, first.date), row.count);
                continue;
            }
            // Off-screen tiles must still run while something is held or open: ImGui drops an
            // active item that is no longer submitted, and a menu is drawn only by its own tile's
            // call.
            if (!ImGui::IsRectVisible(rect.Min, rect.Max) && nothing_held_or_open()) {
                // Nothing of it can be seen, pointed at or held: its space will do.
                ImGui::Dummy(rect.GetSize());
                continue;
            }
            draw_tile_row(row);
            // Tiles can be shorter than their row. With tops 300 and 520 and tiles 208 high, 12 px
            // are added here; without them the following rows would drift up from their tops.
            const float left = rect.Max.y - window->DC.CursorPos.y;
            if (left > 0) ImGui::Dummy(ImVec2(0, left));
        }
        space(tops.back() - tops[band.last]);
    }
};

}  // namespace

int path_id(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    // The hash is unsigned and is cast only to suit PushID(int). Bytes are hashed as stored, so
    // two spellings of the same location get different ids.
    return static_cast<int>(ImHashData(bytes.data(), bytes.size()));
}

std::optional<TileAction> gallery_tile(const GalleryView& view, const LibraryItem& item,
                                       const GridGeometry& geometry,
                                       const std::optional<std::string>& watch_link) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Every path must reach the PopID at the end, so there is no early return below.
    ImGui::PushID(path_id(item.path));
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect thumb(pos, pos + ImVec2(geometry.tile_width, geometry.thumb_height));

    // The star is sensed before the tile, so the pointer over it is the star's.
    Interaction star;
    star.id = window->GetID("star");
    star.rect = ImRect(ImVec2(thumb.Max.x - kStarOffset.x, thumb.Min.y + kStarOffset.y),
                       ImVec2(thumb.Max.x - kStarOffset.x + kStarSize.x,
                              thumb.Min.y + kStarOffset.y + kStarSize.y));
    const ImRect star_area = star.rect;
    // The part of the star cut off by the window's edge must not take clicks.
    star.rect.ClipWith(window->ClipRect);
    star.visible = ImGui::ItemAdd(star.rect, star.id);
    sense_click(star);

    // ItemAdd registered the star without moving the cursor, so the tile still starts at pos and
    // only the tile takes up layout space.
    Interaction tile =
        allocate(ImVec2(geometry.tile_width, geometry.thumb_height + kTileTextHeight),
                 window->GetID("tile"));
    sense_click(tile);
    // The file name is converted only when the log will use it.
    if (item_log_on() && (tile.visible || star.visible)) {
        const std::string name = path_text(item.path.filename());
        log_widget(tile, WidgetKind::LibraryTile, name, item.star ? item_state::kOn : 0);
        log_widget(star, WidgetKind::StarArea, name, item.star ? item_state::kOn : 0);
    }

    std::optional<TileAction> action;
    if (star.clicked) action = TileAction{TileAction::ToggleStar, item.path};
    // Were both clicks reported, Open would replace the star's action; item_menu then receives the
    // outcome so far.
    if (tile.clicked) action = TileAction{TileAction::Open, item.path};
    // Called whether or not the tile is visible, so that a menu still gets its call after its tile
    // scrolls out of sight.
    item_menu(watch_link, action, item);

    if (tile.visible) {
        ImDrawList* draw = painter();
        // Over the star the pointer does not count as over the tile, so both are checked;
        // otherwise the play disc would vanish as the pointer reached the star.
        const bool hovered = tile.hovered || star.hovered;
        const auto texture = view.textures().find(item.path);
        paint_picture(draw, thumb, texture == view.textures().end() ? nullptr : &texture->second);
        paint_hover(draw, thumb, hovered);
        if (const auto d = view.durations().find(item.path); d != view.durations().end()) {
            paint_badge(draw, thumb, d->second);
        }
        if (watch_link) paint_uploaded_mark(draw, thumb);
        if (hovered || item.star) {
            // Painted after the hover shade, which would otherwise darken it.
            ImRect star_paint = star_area;
            star_paint.ClipWith(window->ClipRect);
            paint_star(draw, star_paint, item.star, star.hovered);
        }
        const float text_left = pos.x + 2;
        // The text is inset by 2 px on each side, hence 4 less than the tile: 236 for a width of
        // 240.
        paint_title(draw, ImVec2(text_left, thumb.Max.y + 8), geometry.tile_width - 4,
                    tile_title(item));
        paint_text(draw, ImVec2(text_left, thumb.Max.y + 26), Family::Regular, kMetaPoints,
                   theme_color(12), tile_meta_line(item));
    }
    if (star.hovered) tooltip(item.star ? kUnstarTooltip : kStarTooltip);
    ImGui::PopID();
    return action;
}

std::optional<TileAction> gallery_grid(GalleryView& view, const WatchLinkLookup& lookup,
                                       std::int64_t today) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui sets this when nothing in the window would show, for example when it is collapsed; no
    // layout or thumbnail request is made then.
    if (window->SkipItems) return std::nullopt;
    const ImVec2 start = window->DC.CursorPos;
    gallery_filter_header(view.date_filter, view.game_filter, view.search, view.games());

    // Any vertical spacing would be added after each row and push the rows away from their tops.
    // Both exits below must pop it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    // The cursor is set from start, so the grid begins at the same distance whatever height the
    // header's widgets used.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + kDateChipHeight));
    ImGui::Dummy(ImVec2(0, kHeaderGap));

    const GridGeometry geometry = grid_geometry(ImGui::GetContentRegionAvail().x);
    // The rows are requested after the header has been handed the filters, so they follow the
    // filters as it leaves them.
    GridPass pass{view, lookup, today, geometry, view.grid_rows(today, geometry), {}, {}};
    if (pass.grid.kept.empty()) {
        ImGui::PopStyleVar();
        hint_text(kNoMatchText);
        // An empty request tells the view that this pass shows no pictures.
        view.request_thumbnails({});
        return std::nullopt;
    }
    pass.draw_rows();
    ImGui::PopStyleVar();
    // Must follow draw_rows, which sets the band.
    view.request_grid_thumbnails(pass.band);
    return std::move(pass.action);
}

std::optional<TileAction> gallery_grid(GalleryView& view, const WatchLinkLookup& lookup) {
    return gallery_grid(view, lookup, today_day_number());
}

}  // namespace kestrava
