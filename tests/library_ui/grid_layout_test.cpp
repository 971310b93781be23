/*
 * Checks the calculations behind the grid without drawing anything. They form a chain: the width
 * gives the columns and the tile size, the items and columns give the rows, the rows and the tile
 * row height give the row tops, and the tops tell which rows reach a band of the page. The
 * remaining tests cover the texts of headings, duration badges and tiles, mostly as tables of
 * input and expected result.
 */
#include "gallery/grid_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_ui/library_items.h"

namespace kestrava::test {
namespace {

TEST(GridGeometry, ColumnsAndSizesFollowTheWidth) {
    struct Case {
        float width;
        GridGeometry expected;
    };
    // The columns are (width + 16) / 316 rounded down and kept within 2 to 6; the width left after
    // the gaps of 16 is shared out and rounded down. For 1000 that is 1016 / 316 = 3.2, so 3
    // columns of (1000 - 32) / 3 = 322. The height is 9 / 16 of the tile's width, rounded to the
    // nearest whole number.
    const Case cases[] = {
        {1000, {3, 322, 181}},  // 322 × 9 / 16 = 181.125
        {400, {2, 192, 108}},   // (400 + 16) / 316 is below 2
        {615, {2, 299, 168}},   // 168.1875
        {616, {2, 300, 169}},   // 168.75
        {948, {3, 305, 172}},   // exactly 3 by the rule
        {2400, {6, 386, 217}},  // 7 would fit: at most 6
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid_geometry(c.width), c.expected) << c.width;
    }
    // The picture, the 50 below it and the gap of 16 to the next row.
    EXPECT_FLOAT_EQ(tile_row_height(grid_geometry(1000)), 181 + 50 + 16);
}

TEST(GridRows, DayGroupsGetAHeadingAndRowsOfColumns) {
    std::vector<LibraryItem> items;
    for (int i = 0; i < 7; ++i) items.push_back(grid_item("t.mp4", kToday, "12.03.2025"));
    items.push_back(grid_item("y.mp4", kToday - 1, "11.03.2025"));
    items.push_back(grid_item("o.mp4", kToday - 7, "05.03.2025"));
    items.push_back(grid_item("o2.mp4", kToday - 7, "05.03.2025"));
    // Item 7 (yesterday) is filtered away, so both neighbours' groups stay apart by day.
    const std::vector<std::size_t> kept = {0, 1, 2, 3, 4, 5, 6, 8, 9};
    std::vector<GridRow> rows = {{true, 99, 99}};  // cleared first
    build_grid_rows(items, kept, 3, rows);
    // Each row holds a heading flag, a first position and a count. The position counts within
    // kept, not within items: the second group starts at 7, where kept holds item 8. Its heading
    // covers 2 items, and the seven items of the first day split into 3, 3 and 1.
    const std::vector<GridRow> expected = {
        {true, 0, 7}, {false, 0, 3}, {false, 3, 3}, {false, 6, 1}, {true, 7, 2}, {false, 7, 2},
    };
    EXPECT_EQ(rows, expected);

    build_grid_rows(items, {}, 3, rows);
    EXPECT_TRUE(rows.empty());
}

TEST(GridRows, RowTopsAndTheRowsReachingABand) {
    // A heading (44), two tile rows (100), a heading, one tile row.
    const std::vector<GridRow> rows = {
        {true, 0, 4}, {false, 0, 3}, {false, 3, 1}, {true, 4, 1}, {false, 4, 1}};
    std::vector<float> tops = {7};  // cleared first
    build_row_tops(rows, 100, tops);
    // There is one more top than there are rows: the last value, 388, is the bottom of the last
    // row. Row i therefore spans tops[i] to tops[i + 1].
    EXPECT_EQ(tops, (std::vector<float>{0, 44, 144, 244, 288, 388}));

    struct Case {
        float from, to;
        RowRange expected;
    };
    // A range runs from its first row up to, but not including, its second number. Both band edges
    // count as touching: 44 to 144 takes row 0 by its bottom, row 1 itself and row 2 by its top.
    const Case cases[] = {
        {-500, 1000, {0, 5}},  // everything
        {-500, -1, {0, 0}},    // all below the band
        {389, 900, {5, 5}},    // all above it
        {388, 900, {4, 5}},    // a bottom on the band's edge reaches it
        {50, 143, {1, 2}},     // inside one row
        {50, 144, {1, 3}},     // a top on the band's edge reaches it
        {44, 144, {0, 3}},    {200, 300, {2, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rows_reaching(tops, c.from, c.to), c.expected) << c.from << ".." << c.to;
    }

    build_row_tops({}, 100, tops);
    EXPECT_EQ(tops, std::vector<float>{0});
    // The single top left without rows lies inside this band, yet it must not be taken for a row.
    EXPECT_EQ(rows_reaching(tops, -100, 100), RowRange{});
}

TEST(DayHeading, TodayYesterdayAndTheDateInWords) {
    struct Case {
        std::int64_t day;
        std::string date;
        std::string heading;
    };
    // Today and yesterday go by the day number; otherwise the heading is built from the date text,
    // even a malformed one. Leading zeros of the day are dropped, so "00" leaves nothing. Month 13
    // is held at 12, an unreadable or negative month becomes January, and a missing or too short
    // year stays blank after its space.
    const Case cases[] = {
        {kToday, "12.03.2025", "Сегодня"},
        {kToday - 1, "11.03.2025", "Вчера"},
        {kToday - 7, "05.03.2025", "5 марта 2025"},
        {kToday + 1, "13.03.2025", "13 марта 2025"},  // a day after today is a date
        {kToday - 400, "00.13.2025", " декабря 2025"},
        {kToday - 400, "10.00.2024", "10 января 2024"},
        {kToday - 400, "01.+2.2024", "1 февраля 2024"},
        {kToday - 400, "01.xx.2024", "1 января 2024"},
        {kToday - 400, "01.-2.2024", "1 января 2024"},
        {kToday - 400, "31.12.20", "31 декабря "},
        {kToday - 400, "7", "7 января "},
        {kToday - 400, "", " января "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_heading(c.day, kToday, c.date), c.heading) << c.date;
    }
    EXPECT_EQ(day_count_text(3), "3 шт.");
}

TEST(DurationBadge, WholeSecondsMinutesAndHours) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The time is rounded to whole seconds before it is split up: 59.5 becomes 60 and shows as
    // 1:00, and 3599.5 reaches the hour. Negative times count as 0.
    const Case cases[] = {
        {0, "0:00"},       {0.4, "0:00"},     {0.5, "0:01"},       {-3, "0:00"},
        {59.5, "1:00"},    {65, "1:05"},      {3599.4, "59:59"},   {3599.5, "1:00:00"},
        {3600, "1:00:00"}, {3661, "1:01:01"}, {36000, "10:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(duration_badge(c.seconds), c.text) << c.seconds;
}

TEST(TileTexts, LongTitlesAreCutAtFortyCharacters) {
    std::string forty_two;
    for (int i = 0; i < 42; ++i) forty_two += "ж";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "ж";
    EXPECT_EQ(shortened_title(forty_two), forty + "…");
    EXPECT_EQ(shortened_title(std::string(50, 'a')), std::string(40, 'a') + "…");
    // The ellipsis is added to short text as well; whether a title needs cutting at all is for the
    // caller to decide.
    EXPECT_EQ(shortened_title("короткое"), "короткое…");
    // A character outside the 16-bit range counts as one.
    std::string emoji;
    for (int i = 0; i < 41; ++i) emoji += "\xF0\x9F\x8E\xAE";
    // Each of these characters takes four bytes, so 40 of them are the first 160 bytes.
    EXPECT_EQ(shortened_title(emoji), emoji.substr(0, 40 * 4) + "…");
}

TEST(TileTexts, TitleFallsBackToTheLabelAndTheMetaLineFollows) {
    LibraryItem plain = grid_item("a.mp4", kToday, "12.03.2025");
    plain.size = 4'000'000;
    EXPECT_EQ(tile_title(plain), "Сегодня, 10:00");
    EXPECT_EQ(tile_meta_line(plain), "4 МБ");

    LibraryItem game = grid_item("b.mp4", kToday - 7, "05.03.2025", "", "Cave Run");
    EXPECT_EQ(tile_title(game), "05.03.2025, 10:00");
    EXPECT_EQ(tile_meta_line(game), "Cave Run · 4 МБ");

    // With a title set, the label moves to the meta line, between the game and the size.
    LibraryItem titled = grid_item("c.mp4", kToday - 7, "05.03.2025", "Прыжок", "Cave Run");
    EXPECT_EQ(tile_title(titled), "Прыжок");
    EXPECT_EQ(tile_meta_line(titled), "Cave Run · 05.03.2025, 10:00 · 4 МБ");
}

}  // namespace
}  // namespace kestrava::test
