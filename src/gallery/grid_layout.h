// The library grid's arithmetic, free of the toolkit: column count and tile sizes
// for a width, the rows of day groups and tiles over the filtered items, the day
// headings, the length badge and the tile's title and meta line texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/library_item.h"

namespace kestrava {

inline constexpr float kTileGap = 16;
inline constexpr float kHeaderRowHeight = 44;
// Below the picture: the title and the meta line.
inline constexpr float kTileTextHeight = 50;
// A longer title is cut to this many characters (code points) and "…".
inline constexpr std::size_t kTileTitleLimit = 40;

struct GridGeometry {
    unsigned columns = 2;
    float tile_width = 0;
    float thumb_height = 0;

    friend bool operator==(const GridGeometry&, const GridGeometry&) = default;
};

// floor((w + 16) / 316) columns, 2 to 6; the tiles share w less the gaps, whole
// points; the picture is 9/16 of the tile width, rounded half away from zero.
GridGeometry grid_geometry(float width);

// A tile row's height: the tile and the gap below it.
inline float tile_row_height(const GridGeometry& g) {
    return g.thumb_height + kTileTextHeight + kTileGap;
}

// One row of the grid: a day group's heading, or one row of tiles. Either way a
// range of the kept item indices: the whole day group for a heading, the row's
// tiles otherwise.
struct GridRow {
    bool header = false;
    std::size_t first = 0;  // into the kept indices
    std::size_t count = 0;

    friend bool operator==(const GridRow&, const GridRow&) = default;
};

// Appends rows of at most `columns` tiles over kept[first, first + count).
void push_tile_rows(std::size_t first, std::size_t count, unsigned columns,
                    std::vector<GridRow>& rows);

// The rows for the kept indices (into `items`, newest first): each run of equal day
// numbers gets its heading row, then its tile rows. `rows` is cleared first.
void build_grid_rows(std::span<const LibraryItem> items, std::span<const std::size_t> kept,
                     unsigned columns, std::vector<GridRow>& rows);

// Where each row starts below the first one's top: heading rows are kHeaderRowHeight
// high, tile rows `tile_height`. `tops` is cleared first and gets one entry more than
// there are rows, the height of them all.
void build_row_tops(std::span<const GridRow> rows, float tile_height, std::vector<float>& tops);

// The rows of `tops` (as build_row_tops makes them) that reach into [from, to]: the
// first whose bottom is at or below `from` and the first after it whose top is
// below `to`. Empty (first == last) when none does.
struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;  // one past the last

    friend bool operator==(const RowRange&, const RowRange&) = default;
};
RowRange rows_reaching(std::span<const float> tops, float from, float to);

// One tab's grid for a filter, a day and a geometry: the indices of the items
// kept, the rows over them and where the rows start.
struct GridRows {
    std::vector<std::size_t> kept;
    std::vector<GridRow> rows;
    std::vector<float> tops;
};

// "Сегодня", "Вчера", or "5 марта 2025" from the item's "DD.MM.YYYY" date text.
std::string day_heading(std::int64_t day, std::int64_t today, std::string_view date);

// The heading row's count, "3 шт.".
std::string day_count_text(std::size_t count);

// The length on a tile: whole seconds, halves away from zero, negatives as 0;
// "m:ss" below an hour, "h:mm:ss" from there.
std::string duration_badge(double seconds);

// The first kTileTitleLimit characters of `title` and "…".
std::string shortened_title(std::string_view title);

// The title line's text: the item's title, else its date-and-time label.
std::string_view tile_title(const LibraryItem& item);

// The meta line: the game, the date-and-time label (only under a real title) and
// the size, those present joined by " · ".
std::string tile_meta_line(const LibraryItem& item);

}  // namespace kestrava
