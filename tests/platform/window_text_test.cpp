/*
 * Checks the clean-up of window titles and the conversion from Latin-1 through pairs of input and
 * expected text. A title has its runs of white space, Unicode blanks included, folded to one
 * blank, its ends trimmed, broken UTF-8 replaced, and its length limited in characters.
 */
#include "platform/window_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

TEST(WindowText, TitleNormalisation) {
    struct Row {
        std::string in;
        std::string out;
    };
    const std::vector<Row> rows{
        {"a\n  b\t c", "a b c"},
        {"  lead and trail \r\n", "lead and trail"},
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"no\u00a0break\u2003em\u3000ideographic\u2028line", "no break em ideographic line"},
        {"keep\u200bzero-width", "keep\u200bzero-width"},  // not white space
        {"bad \xff byte", "bad \ufffd byte"},
        {"Игра  —  «Тест»", "Игра — «Тест»"},
    };
    for (const Row& r : rows) EXPECT_EQ(normalise_title(r.in), r.out) << r.in;
}

TEST(WindowText, TitleKeeps255Characters) {
    // Characters, not bytes: 300 two-byte letters keep 255 letters.
    std::string cyrillic;
    for (int i = 0; i < 300; ++i) cyrillic += "ж";
    std::string expected;
    for (int i = 0; i < 255; ++i) expected += "ж";
    EXPECT_EQ(normalise_title(cyrillic), expected);
    // White space counts among the 255, and a cut never leaves a trailing blank.
    EXPECT_EQ(normalise_title(std::string(254, 'x') + " y"), std::string(254, 'x'));
    // 253 letters, a blank and "y" make exactly 255, so nothing is cut. With 254 letters the blank
    // is the 255th and goes as well.
    EXPECT_EQ(normalise_title(std::string(253, 'x') + " y"), std::string(253, 'x') + " y");
}

TEST(WindowText, Latin1) {
    EXPECT_EQ(latin1_to_utf8("caf\xe9"), "café");
    // The no-break space survives here, because this conversion does not fold white space.
    EXPECT_EQ(latin1_to_utf8("\xa0\xff"), "\u00a0\u00ff");
    EXPECT_EQ(latin1_to_utf8("plain"), "plain");
}

}  // namespace
}  // namespace kestrava
