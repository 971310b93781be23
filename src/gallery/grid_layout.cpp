/*
 * Computes the grid's layout and its texts without keeping state. A width becomes a geometry, the
 * kept indices become heading and tile rows, build_row_tops turns these into offsets, and
 * rows_reaching searches the offsets for the rows in view. The text helpers work on UTF-8 bytes
 * and fixed date positions, so their inputs must have that form.
 */
#include "gallery/grid_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "theme/formatters.h"

namespace kestrava {

namespace {

constexpr float kColumnPitch = 316;
constexpr unsigned kMinColumns = 2;
constexpr unsigned kMaxColumns = 6;

constexpr std::array<std::string_view, 12> kMonthsGenitive = {
    "января", "февраля", "марта",    "апреля",  "мая",    "июня",
    "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

// The bytes [from, from + count) of `text`, as many as there are.
std::string_view part(std::string_view text, std::size_t from, std::size_t count) {
    // substr throws when the start lies beyond the end, so short date texts are caught here.
    if (from >= text.size()) return {};
    return text.substr(from, count);
}

// An unsigned decimal that may start with "+"; none for anything else.
std::optional<unsigned> parse_unsigned(std::string_view text) {
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing characters: "3a" gives none, not 3.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Bytes of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

}  // namespace

GridGeometry grid_geometry(float width) {
    GridGeometry g;
    // n columns have n - 1 gaps, so one gap is added to the width to count whole pitches. A width
    // of 1000 gives 1016 / 316, so 3 columns, tiles of floor(968 / 3) = 322 and a picture height
    // of 181.
    const float fit = std::floor((width + kTileGap) / kColumnPitch);
    g.columns = static_cast<unsigned>(
        std::clamp(fit, static_cast<float>(kMinColumns), static_cast<float>(kMaxColumns)));
    g.tile_width = std::floor((width - kTileGap * static_cast<float>(g.columns - 1)) /
                              static_cast<float>(g.columns));
    g.thumb_height = std::round(g.tile_width * 9 * 0.0625f);
    return g;
}

void push_tile_rows(std::size_t first, std::size_t count, unsigned columns,
                    std::vector<GridRow>& rows) {
    // Zero columns count as one; a step of 0 would never end the loop.
    const std::size_t step = std::max(columns, 1u);
    for (std::size_t done = 0; done < count; done += step) {
        // The last row takes the remainder: 7 tiles in 3 columns give rows of 3, 3 and 1.
        rows.push_back({false, first + done, std::min(step, count - done)});
    }
}

void build_grid_rows(std::span<const LibraryItem> items, std::span<const std::size_t> kept,
                     unsigned columns, std::vector<GridRow>& rows) {
    rows.clear();
    std::size_t start = 0;
    while (start < kept.size()) {
        // Only neighbours are compared, so the kept items must be ordered by day or one day would
        // get several headings.
        const std::int64_t day = items[kept[start]].day;
        std::size_t end = start + 1;
        while (end < kept.size() && items[kept[end]].day == day) ++end;
        rows.push_back({true, start, end - start});
        push_tile_rows(start, end - start, columns, rows);
        start = end;
    }
}

void build_row_tops(std::span<const GridRow> rows, float tile_height, std::vector<float>& tops) {
    tops.clear();
    tops.reserve(rows.size() + 1);
    float y = 0;
    // A heading and a tile row of height 247 give tops 0, 44 and 291; the final entry is the total
    // height.
    tops.push_back(y);
    for (const GridRow& row : rows) {
        y += row.header ? kHeaderRowHeight : tile_height;
        tops.push_back(y);
    }
}

RowRange rows_reaching(std::span<const float> tops, float from, float to) {
    if (tops.size() < 2) return {};
    // Row i spans [tops[i], tops[i + 1]].
    const auto bottoms = tops.subspan(1);
    // Both searches need ascending tops. For tops 0, 44, 291 and the span 44 to 100, the first
    // bottom not less than 44 is row 0 and no start exceeds 100, so the result is rows 0 up to 2.
    // A row that only touches the edge is included.
    const auto first = std::lower_bound(bottoms.begin(), bottoms.end(), from) - bottoms.begin();
    const auto starts = tops.first(tops.size() - 1);
    const auto last = std::upper_bound(starts.begin() + first, starts.end(), to) - starts.begin();
    const auto first_row = static_cast<std::size_t>(first);
    return {first_row, std::max(first_row, static_cast<std::size_t>(last))};
}

std::string day_heading(std::int64_t day, std::int64_t today, std::string_view date) {
    if (day == today) return "Сегодня";
    if (today - day == 1) return "Вчера";
    std::string_view day_text = part(date, 0, 2);
    while (!day_text.empty() && day_text.front() == '0') day_text.remove_prefix(1);
    // An unreadable month falls back to 1, and the clamp keeps the table index in range.
    // "05.03.2025" gives day "5", month 3 and so index 2, and year "2025".
    const unsigned month = std::clamp(parse_unsigned(part(date, 3, 2)).value_or(1), 1u, 12u);
    const std::string_view year = date.size() < 10 ? std::string_view{} : date.substr(6, 4);
    return fmt::format("{} {} {}", day_text, kMonthsGenitive[month - 1], year);
}

std::string day_count_text(std::size_t count) { return fmt::format("{} шт.", count); }

std::string duration_badge(double seconds) {
    const double whole = std::round(seconds);
    // Rounding comes before the split, so 59.6 shows as "1:00". The comparison is false for
    // negatives and NaN, which keeps them out of the unsigned cast.
    const auto total = whole > 0 ? static_cast<std::uint64_t>(whole) : std::uint64_t{0};
    const std::uint64_t s = total % 60;
    if (total < 3600) return fmt::format("{}:{:02}", total / 60, s);
    return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, s);
}

std::string shortened_title(std::string_view title) {
    std::size_t at = 0;
    // Steps over whole sequences so that no character is cut: 40 Cyrillic letters take 80 bytes. A
    // truncated last sequence can step past the end, hence the min below. The ellipsis is added to
    // short titles too.
    for (std::size_t n = 0; n < kTileTitleLimit && at < title.size(); ++n) {
        at += sequence_length(static_cast<unsigned char>(title[at]));
    }
    return std::string(title.substr(0, std::min(at, title.size()))) + "…";
}

std::string_view tile_title(const LibraryItem& item) {
    return item.title.empty() ? std::string_view(item.when) : std::string_view(item.title);
}

std::string tile_meta_line(const LibraryItem& item) {
    std::string line;
    const auto add = [&line](std::string_view piece) {
        if (!line.empty()) line += " · ";
        line += piece;
    };
    if (!item.game.empty()) add(item.game);
    // Without a title, tile_title already shows this label, so it would appear twice on the tile.
    if (!item.title.empty()) add(item.when);
    add(format_size(static_cast<double>(item.size)));
    return line;
}

}  // namespace kestrava
