/*
 * Checks toast cards by painting them into memory and reading the bytes back. A text is first
 * measured into a ToastLayout at a given scale, and paint_toast_card then fills a bitmap of that
 * size. Text is found by difference: two cards painted from one layout are compared pixel by
 * pixel, and what changed is the ink of the lines they do not share. Coordinates are window
 * pixels, with the card inset by 20 times the scale from each window edge. Stroke and disc
 * painting is checked apart on small canvases.
 */
#include "notify/toast_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kestrava {
namespace {

// Box around the differing pixels. any() can look at top alone because ink_between sets all four
// bounds at the first differing pixel.
struct Ink {
    int top = -1, bottom = -1, left = -1, right = -1;  // inclusive bounds; -1 when none
    bool any() const { return top >= 0; }
};

// Four bytes a pixel in the order blue, green, red, alpha, with rows packed without padding. The
// coordinates are not checked, so callers keep them inside the card.
const std::uint8_t* pixel(const ToastCard& card, int x, int y) {
    return &card.pixels[(static_cast<std::size_t>(y) * card.width + x) * 4];
}

// Where `with` differs from `without` (same layout, same kind) inside a box:
// the ink of the lines only `with` has.
Ink ink_between(const ToastCard& with, const ToastCard& without, int x0 = 0, int y0 = 0,
                int x1 = 1 << 20, int y1 = 1 << 20) {
    Ink ink;
    // The default limit of 1 << 20 means the whole card, as it is cut to the size of `with`. The
    // size of `without` is not looked at, so both cards have to come from one layout.
    for (int y = y0; y < std::min<int>(y1, with.height); ++y) {
        for (int x = x0; x < std::min<int>(x1, with.width); ++x) {
            const std::uint8_t* a = pixel(with, x, y);
            const std::uint8_t* b = pixel(without, x, y);
            bool differs = false;
            for (int c = 0; c < 4; ++c) differs |= a[c] != b[c];
            if (!differs) continue;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

ToastCard paint(ToastKind kind, const std::string& text, float s, const ToastLayout& layout) {
    auto card = paint_toast_card(kind, text, s, layout);
    EXPECT_TRUE(card.has_value());
    return card.value_or(ToastCard{});
}

// The card of `text` and the same card without any text line but the header.
std::pair<ToastCard, ToastCard> card_and_blank(const std::string& text, float s) {
    // The layout of the full text serves both cards. Measured on its own, the empty text would
    // give a card 320 wide where a long one gives 560, and the pixels would not line up.
    ToastLayout layout = layout_toast_text(text, s);
    return {paint(ToastKind::Info, text, s, layout), paint(ToastKind::Info, "", s, layout)};
}

const std::string kLongTitle = [] {
    std::string t;
    for (int i = 0; i < 20; ++i) t += "Длинный_з ";  // 10 characters
    return t;
}();

TEST(ToastLayoutTest, CardSizeFollowsTextAndScale) {
    struct Case {
        std::string text;
        float s;
        float card_width;
        std::uint64_t width, height;
    };
    // The window is the card plus 40 in width and 144 high, both times the scale: (320 + 40) *
    // 1.25 = 450 and 144 * 1.25 = 180. card_width stays unscaled. A long body widens the card just
    // as a long title does.
    const Case cases[] = {
        {"Готово", 1.0f, 320.0f, 360, 144},   {"Готово", 2.0f, 320.0f, 720, 288},
        {"Готово", 1.25f, 320.0f, 450, 180},  {kLongTitle, 1.0f, 560.0f, 600, 144},
        {kLongTitle, 1.5f, 560.0f, 900, 216}, {"Повтор\n" + kLongTitle, 1.0f, 560.0f, 600, 144},
        {"", 1.0f, 320.0f, 360, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + " s=" + std::to_string(c.s));
        ToastLayout layout = layout_toast_text(c.text, c.s);
        EXPECT_EQ(layout.card_width, c.card_width);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
    }
}

TEST(ToastLayoutTest, MediumTitleWidensTheCardBetweenTheBounds) {
    ToastLayout narrow = layout_toast_text("Повтор сохранён в папку Видео", 1.0f);
    ToastLayout wide = layout_toast_text("Повтор сохранён в папку Видео и ещё немного", 1.0f);
    EXPECT_GT(narrow.card_width, 320.0f);
    EXPECT_LT(wide.card_width, 560.0f);
    EXPECT_GT(wide.card_width, narrow.card_width);
}

TEST(ToastTextTest, SplitsAtTheFirstLineFeedAndBlanksControls) {
    struct Case {
        std::string text, title, body;
    };
    // Only the first line feed splits; later ones become spaces in the body. Tab, carriage return
    // and \x01 turn into one space each and are not trimmed, hence the space at the end of "c d ".
    // The invalid byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
    const Case cases[] = {
        {"Готово", "Готово", ""},
        {"Готово\n", "Готово", ""},
        {"\nтолько тело", "", "только тело"},
        {"Т\nа\nб\nв", "Т", "а б в"},
        {"a\tb\nc\rd\x01", "a b", "c d "},
        {"bad \xff byte", "bad \xEF\xBF\xBD byte", ""},
    };
    for (const Case& c : cases) {
        ToastLines lines = split_toast_text(c.text);
        EXPECT_EQ(lines.title, c.title) << c.text;
        EXPECT_EQ(lines.body, c.body) << c.text;
    }
}

TEST(ToastFontTest, FamiliesInOrderBySizeAndWeight) {
    EXPECT_EQ(toast_font_families(17.0f, 600),
              "Segoe UI Variable Display,Segoe UI Semibold,Segoe UI,Noto Sans,Open Sans");
    EXPECT_EQ(toast_font_families(10.0f, 600),
              "Segoe UI Variable Text,Segoe UI Semibold,Segoe UI,Noto Sans,Open Sans");
    EXPECT_EQ(toast_font_families(16.0f, 400),
              "Segoe UI Variable Text,Segoe UI,Noto Sans,Open Sans");
    EXPECT_EQ(toast_font_families(20.25f, 400),
              "Segoe UI Variable Display,Segoe UI,Noto Sans,Open Sans");
}

TEST(ToastCardTest, TitleBaselineDependsOnTheBody) {
    struct Case {
        std::string text;
        int lowest_row;
    };
    // These capitals have no descenders, so the lowest ink row gives the baseline. A body lifts
    // the title by 10 rows, from 85 to 75, while a line feed with nothing after it counts as no
    // body.
    const Case cases[] = {{"ПОВТОР", 85}, {"ПОВТОР\n", 85}, {"ПОВТОР\nтело", 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ToastLayout layout = layout_toast_text(c.text, 1.0f);
        ToastCard with = paint(ToastKind::Info, c.text, 1.0f, layout);
        // Only the title differs from the card whose title is empty but body equal.
        std::string body_only = c.text.substr(
            c.text.find('\n') == std::string::npos ? c.text.size() : c.text.find('\n'));
        // body_only keeps its line feed, so "\nтело" is read as an empty title with the same body,
        // and the body cancels out in the comparison.
        ToastCard without =
            paint(ToastKind::Info, body_only.empty() ? "" : body_only, 1.0f, layout);
        Ink ink = ink_between(with, without, 90, 0, 1 << 20, 84 + 10);
        ASSERT_TRUE(ink.any());
        EXPECT_NEAR(ink.bottom, c.lowest_row, 1);
        EXPECT_GE(ink.left, 95 - 2);
    }
}

TEST(ToastCardTest, LongTitleEndsBeforeTheTextEdge) {
    for (float s : {1.0f, 1.5f}) {
        auto [with, without] = card_and_blank(kLongTitle, s);
        Ink ink = ink_between(with, without);
        ASSERT_TRUE(ink.any());
        EXPECT_LT(ink.right, static_cast<int>(560 * s)) << s;
        EXPECT_GT(ink.right, static_cast<int>(500 * s)) << s;  // it did reach the edge
    }
}

TEST(ToastCardTest, BodyWithoutTitleHasNoTitleInk) {
    auto [with, without] = card_and_blank("\nтолько тело", 1.0f);
    EXPECT_FALSE(ink_between(with, without, 95, 55, 1 << 20, 81).any());
    Ink body = ink_between(with, without, 0, 81);
    ASSERT_TRUE(body.any());
    EXPECT_LE(body.bottom, 100);
}

TEST(ToastCardTest, BodyLineFeedsGiveOneLine) {
    ToastLayout layout = layout_toast_text("Т\nа\nб\nв", 1.0f);
    ToastCard with = paint(ToastKind::Info, "Т\nа\nб\nв", 1.0f, layout);
    ToastCard title_only = paint(ToastKind::Info, "Т", 1.0f, layout);
    // "Т" alone moves the title, so compare only below the title's rows.
    Ink body = ink_between(with, title_only, 95, 82);
    ASSERT_TRUE(body.any());
    EXPECT_LE(body.bottom - body.top, 14);  // one line of x-height letters
    EXPECT_GT(body.right - body.left, 25);  // three letters side by side
}

TEST(ToastCardTest, MarkRingIsTheAccentAndWarningHasNone) {
    for (float s : {1.0f, 1.25f, 1.5f, 2.0f}) {
        ToastLayout layout = layout_toast_text("Готово", s);
        // The sampled point lies 12.2 units of 1.22 * s to the right of (62, 81) * s. At scale 1
        // this is x = 62 + 14.88, cut to 76, and y = 81. The ring has to cover it fully, since the
        // colour is compared exactly.
        float u = 1.22f * s;
        int x = static_cast<int>(62.0f * s + 12.2f * u);
        int y = static_cast<int>(81.0f * s);
        for (ToastKind kind :
             {ToastKind::Success, ToastKind::Error, ToastKind::Info, ToastKind::Warning}) {
            SCOPED_TRACE(std::string(toast_kind_name(kind)) + " s=" + std::to_string(s));
            ToastCard card = paint(kind, "Готово", s, layout);
            const std::uint8_t* p = pixel(card, x, y);
            if (kind == ToastKind::Warning) {
                EXPECT_EQ(p[3], 204);  // the plain card fill
            } else {
                Rgb8 accent = toast_accent(kind);
                EXPECT_EQ(p[0], accent.b);
                EXPECT_EQ(p[1], accent.g);
                EXPECT_EQ(p[2], accent.r);
                EXPECT_EQ(p[3], 255);
            }
        }
    }
}

TEST(ToastCardTest, TransparentCornerFillAndShadow) {
    ToastLayout layout = layout_toast_text("Готово", 1.0f);
    ToastCard card = paint(ToastKind::Success, "Готово", 1.0f, layout);
    EXPECT_EQ(pixel(card, 0, 0)[3], 0);
    // Alpha 204 is the card fill alone; shadow painted beneath it would raise the value.
    EXPECT_EQ(pixel(card, 300, 110)[3], 204);  // no shadow under the card
    const std::uint8_t* below = pixel(card, 180, 126);
    EXPECT_GT(below[3], 0);
    EXPECT_EQ(below[0], 0);
    EXPECT_EQ(below[1], 0);
    EXPECT_EQ(below[2], 0);
    // Premultiplied: no channel exceeds alpha.
    for (std::size_t i = 0; i < card.pixels.size(); i += 4) {
        ASSERT_LE(card.pixels[i], card.pixels[i + 3]);
        ASSERT_LE(card.pixels[i + 1], card.pixels[i + 3]);
        ASSERT_LE(card.pixels[i + 2], card.pixels[i + 3]);
    }
}

TEST(ToastCardTest, PolylineJointIsNotPaintedTwice) {
    ToastColour white{1, 1, 1};
    CardSegment both[] = {{{5, 5}, {10, 10}}, {{10, 10}, {15, 5}}};
    ToastCanvas joined(20, 20);
    stroke_coverage(joined, white, {0, 0, 20, 20}, both, 3.0f, 1.0f);
    ToastCanvas single(20, 20);
    stroke_coverage(single, white, {0, 0, 20, 20}, std::span(both, 1), 3.0f, 1.0f);
    // Coverage at the joint (10, 10) is the union of the two strokes, so the second segment leaves
    // this pixel as the first alone paints it.
    EXPECT_FLOAT_EQ(joined.at(9, 9)[3], single.at(9, 9)[3]);
    EXPECT_FLOAT_EQ(joined.at(10, 9)[3], 1.0f);
    // The box limits the painting.
    ToastCanvas boxed(20, 20);
    stroke_coverage(boxed, white, {0, 0, 8, 20}, both, 3.0f, 1.0f);
    EXPECT_EQ(boxed.at(12, 8)[3], 0.0f);
    EXPECT_GT(boxed.at(6, 6)[3], 0.0f);
}

TEST(ToastCardTest, DiscEdgeIsAntiAliased) {
    ToastCanvas canvas(20, 20);
    disc_coverage(canvas, {1, 1, 1}, {0, 0, 20, 20}, {10.5f, 10.5f}, 4.0f, 1.0f);
    // Coverage falls from 1 to 0 over one pixel around the radius, measured from pixel centres:
    // for column 14 the distance is 14.5 - 10.5 = 4, the radius itself, which gives 0.5.
    EXPECT_FLOAT_EQ(canvas.at(10, 10)[3], 1.0f);
    EXPECT_FLOAT_EQ(canvas.at(13, 10)[3], 1.0f);  // 3 away
    EXPECT_FLOAT_EQ(canvas.at(14, 10)[3], 0.5f);  // on the radius
    EXPECT_FLOAT_EQ(canvas.at(15, 10)[3], 0.0f);
    EXPECT_EQ(canvas.at(0, 0)[3], 0.0f);
}

TEST(ToastCardTest, FlattenedCardIsOpaqueCardOverItsColour) {
    ToastLayout layout = layout_toast_text("Готово", 1.0f);
    ToastCard card = paint(ToastKind::Success, "Готово", 1.0f, layout);
    ToastCard flat = card;
    flatten_toast_card(flat);
    const std::uint8_t* corner = pixel(flat, 0, 0);
    EXPECT_EQ(corner[0], 47);
    EXPECT_EQ(corner[1], 43);
    EXPECT_EQ(corner[2], 42);
    EXPECT_EQ(corner[3], 255);
    const std::uint8_t* inside = pixel(flat, 300, 110);
    const std::uint8_t* before = pixel(card, 300, 110);
    // An alpha of 204 lets 51 of 255 parts of the backing colour through, which adds 42 * 51 / 255
    // = 8 to red. The tolerance covers rounding.
    EXPECT_NEAR(inside[2], before[2] + 42 * 51 / 255, 1);
    EXPECT_EQ(inside[3], 255);
}

TEST(ToastCardTest, OutlineRowsFollowTheRoundedCard) {
    for (float s : {1.0f, 1.5f}) {
        ToastLayout layout = layout_toast_text("Готово", s);
        std::vector<RowSpan> rows = toast_card_rows(layout, s);
        ASSERT_EQ(rows.size(), layout.height);
        int top = static_cast<int>(20 * s);
        int middle = static_cast<int>(72 * s);
        EXPECT_EQ(rows[top - 1].x0, rows[top - 1].x1);  // above the card
        EXPECT_GT(rows[top].x0, rows[middle].x0);       // the rounded corner
        // `top` also serves as the left edge, as the inset is 20 * s both ways. x1 is one past the
        // last column: 340 at scale 1 and 510 at 1.5.
        EXPECT_EQ(rows[middle].x0, top);
        EXPECT_EQ(rows[middle].x1, static_cast<int>(std::ceil((20 + 320) * s)));
        EXPECT_EQ(rows[static_cast<int>(124 * s)].x0, rows[static_cast<int>(124 * s)].x1);
    }
}

}  // namespace
}  // namespace kestrava
