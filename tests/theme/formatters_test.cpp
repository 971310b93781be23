/*
 * Runs tables of inputs through the text formatters and compares the returned strings. The
 * formatters are called as plain functions with no setup, so a new case needs only a new row. Each
 * table check prints its input on failure, which tells the row that broke.
 */
#include "theme/formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrava {
namespace {

// The unit is chosen from the raw byte count before rounding, so 999'999'999 is still shown in
// megabytes and rounds up to 1000.
TEST(FormatSizeTest, MegabytesBelowAGigabyteElseGigabytesWithAComma) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 МБ"},
        {300'000'000, "300 МБ"},
        {1'400'000, "1 МБ"},
        {123'456'789, "123 МБ"},
        {2'500'000, "2 МБ"},  // an exact half goes to the even neighbour
        {999'999'999, "1000 МБ"},
        {1'000'000'000, "1,0 ГБ"},
        {1'550'000'000, "1,6 ГБ"},
        {12'340'000'000, "12,3 ГБ"},
        {12'345'678'901, "12,3 ГБ"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// Only the unit is checked: comparisons with NaN are false, so its choice must not depend on one
// being true.
TEST(FormatSizeTest, NotANumberStaysInMegabytes) {
    EXPECT_NE(format_size(std::numeric_limits<double>::quiet_NaN()).find("МБ"), std::string::npos);
}

// 3661 splits into 3600 + 60 + 1. Hours do not roll over into days, so 90000 gives 25, and zero
// gives an empty string.
TEST(FormatDurationWordsTest, ZeroPartsAreLeftOut) {
    const struct {
        std::uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, ""},
        {5, "5 сек"},
        {65, "1 мин 5 сек"},
        {3600, "1 ч"},
        {3661, "1 ч 1 мин 1 сек"},
        {7200, "2 ч"},
        {90000, "25 ч"},
        {3605, "1 ч 5 сек"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration_words(c.seconds), c.text) << c.seconds;
}

// The rows sit on the edges of each range: 0x7B is the last named function key and 0x7C already
// falls back, as do 0x40 and 0x5B around the letters. Hex is padded to two digits but never cut,
// hence 0x01 and 0x123.
TEST(KeyNameTest, NamedKeysAndHexForTheRest) {
    const struct {
        std::uint32_t code;
        const char* text;
    } cases[] = {
        {0x70, "F1"},          {0x78, "F9"},     {0x7B, "F12"},     {0x7C, "0x7C"},
        {0x41, "A"},           {0x5A, "Z"},      {0x30, "0"},       {0x39, "9"},
        {0x04, "Колесо мыши"}, {0x05, "Мышь 4"}, {0x06, "Мышь 5"},  {0x13, "Pause"},
        {0x14, "Caps Lock"},   {0x20, "Пробел"}, {0x21, "Page Up"}, {0x22, "Page Down"},
        {0x23, "End"},         {0x24, "Home"},   {0x2D, "Insert"},  {0x91, "Scroll Lock"},
        {0xC0, "~"},           {0x01, "0x01"},   {0x1B, "0x1B"},    {0x40, "0x40"},
        {0x5B, "0x5B"},        {0x123, "0x123"},
    };
    for (const auto& c : cases) EXPECT_EQ(key_name(c.code), c.text) << c.code;
}

// A leading digit counts as the first character, so no later letter is raised. Bytes that are not
// UTF-8 come back unchanged; their literal is split because A and B would otherwise be read as
// part of the hex escape.
TEST(CaptionCaseTest, LowerCasedWithACapitalFirstLetter) {
    const struct {
        std::string caption;
        std::string text;
    } cases[] = {
        {"БИБЛИОТЕКА", "Библиотека"},
        {"ЗАПИСЬ", "Запись"},
        {"ёЛКА", "Ёлка"},
        {"YOUTUBE И ОБЛАКО", "Youtube и облако"},
        {"1 ФАЙЛ", "1 файл"},
        {"", ""},
        {"\xFF\xFE"
         "AB",
         "\xFF\xFE"
         "AB"},
    };
    for (const auto& c : cases) EXPECT_EQ(caption_case(c.caption), c.text) << c.caption;
}

}  // namespace
}  // namespace kestrava
