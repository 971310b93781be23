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

}  // namespace
}  // namespace kestrava
