#include "theme/formatters.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

TEST(FormatSizeTest, MegabytesBelowAGigabyteElseGigabytesWithAComma) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 МБ"},
        {300'000'000, "300 МБ"},
        {1'400'000, "1 МБ"},
        {999'999'999, "1000 МБ"},
        {1'000'000'000, "1,0 ГБ"},
        {1'550'000'000, "1,6 ГБ"},
        {12'340'000'000, "12,3 ГБ"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace kestrava
