#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrava {
namespace {

TEST(Text, LowerCaseIsTheFullUnicodeMapping) {
    struct Case {
        std::string text;
        std::string lower;
    };
    const Case cases[] = {
        {"Cave Run", "cave run"},
        {"Северный Ветер ЁЖ", "северный ветер ёж"},
        {"ÄÖÜ Straße", "äöü straße"},
        {"ΟΔΟΣ", "οδος"},    // a final capital sigma becomes the final small one
        {"İ", "i\xcc\x87"},  // one character becomes two
        {"a\xff"
         "B",
         "a\uFFFDb"},  // invalid bytes first become U+FFFD
        {" ", " "},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
    }
}

TEST(Text, TrimWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {" \t Босс с первой попытки\n", "Босс с первой попытки"},
        {"\u00a0\u3000title\u2003", "title"},  // no-break, ideographic and em spaces
        {"a  b", "a  b"},                      // inside stays
        {" \xff ", "\xff"},                    // invalid bytes are kept as they are
        {"\xe2\x80 ", "\xe2\x80"},             // a cut character is not white space
        {" \n\t", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    }
}

}  // namespace
}  // namespace kestrava
