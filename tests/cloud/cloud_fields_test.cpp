/*
 * Checks the small functions that turn the site's raw strings into what a row of the Cloud list
 * shows: date, duration, privacy and title. It also covers the splitting, sorting and id check
 * that go with them. Most tests are tables of input and expected text run through one helper, and
 * strange input is expected to give an empty, clamped or unchanged text. Nothing here needs a
 * server or an account.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "youtube/cloud_video_fields.h"

namespace kestrava {
namespace {

struct TextCase {
    std::string in;
    std::string out;
};

// Takes any function from a string view to a string, which lets the text functions share one loop;
// the input is printed when a case fails.
void expect_texts(std::string (*make)(std::string_view), const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) EXPECT_EQ(make(c.in), c.out) << c.in;
}

// The first ten bytes are split at "-" and, if there are exactly three pieces, joined in reverse
// with dots. Digits are not checked: "a-b-cdefghijk" is cut to "a-b-cdefgh" and gives
// "cdefgh.b.a". "2024-3-15-1Z" is cut to "2024-3-15-", which has four pieces, so the result is
// empty.
TEST(CloudFields, Dates) {
    expect_texts(cloud_date_text,
                 {
                     {"2024-03-15T10:20:30Z", "15.03.2024"},
                     {"2024-03-15", "15.03.2024"},
                     {"2024-03", ""},
                     {"", ""},
                     {"2024/03/15T10:20:30Z", ""},
                     {"2024-03-15-01", "15.03.2024"},
                     {"a-b-cdefghijk", "cdefgh.b.a"},
                     {"2024-3-15-1Z", ""},
                     // The eleventh byte goes on a character begun in the first ten.
                     {"2024-03-1\xC3\xA9", ""},
                     {"2024-03-\xC3\xA9T", "\xC3\xA9.03.2024"},
                 });
}

// Units are not carried over, so 75 minutes stay "75:00", and days are left out. A repeated unit
// takes its last value: "PT5M3M" gives 3 minutes. Numbers too big for 64 bits stop at
// 18446744073709551615, which the last case reaches exactly.
TEST(CloudFields, Durations) {
    expect_texts(cloud_duration_text, {
                                          {"PT1H2M3S", "1:02:03"},
                                          {"PT4M5S", "4:05"},
                                          {"PT45S", "0:45"},
                                          {"PT2H", "2:00:00"},
                                          {"P1DT2H3M", "2:03:00"},
                                          {"PT75M", "75:00"},
                                          {"", "0:00"},
                                          {"PT5M3M", "3:00"},
                                          {"PT99999999999999999999H", "18446744073709551615:00:00"},
                                          {"PT18446744073709551616S", "0:18446744073709551615"},
                                          {"PT18446744073709551615M", "18446744073709551615:00"},
                                      });
}

// The match is exact: capitals or a trailing space already give no label.
TEST(CloudFields, PrivacyLabels) {
    expect_texts(cloud_privacy_label, {
                                          {"public", "Открытый"},
                                          {"unlisted", "По ссылке"},
                                          {"private", "Приватный"},
                                          {"PUBLIC", ""},
                                          {"", ""},
                                          {"public ", ""},
                                      });
}

// There is one piece more than there are separators, and empty pieces are kept. "a--b-" has three
// separators and gives four pieces, and an empty text gives one empty piece.
TEST(CloudFields, SplitByByte) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(split_by_byte("", '-'), Pieces{""});
    EXPECT_EQ(split_by_byte("abc", '-'), Pieces{"abc"});
    EXPECT_EQ(split_by_byte("-", '-'), (Pieces{"", ""}));
    EXPECT_EQ(split_by_byte("a--b-", '-'), (Pieces{"a", "", "b", ""}));
}

// Equal stamps must keep their order, so the sort has to be stable: "same1" stays before "same2",
// and "u1" before "u2" at the end.
TEST(CloudFields, NewestFirstKeepsTheAnswersOrderAndPutsUndatedLast) {
    std::vector<CloudVideo> videos;
    for (const auto& [id, stamp] : std::vector<std::pair<std::string, std::string>>{
             {"u1", ""},
             {"old", "2023-01-01T00:00:00Z"},
             {"same1", "2024-05-01T00:00:00Z"},
             {"u2", ""},
             {"new", "2024-06-01T00:00:00Z"},
             {"same2", "2024-05-01T00:00:00Z"},
         }) {
        CloudVideo video;
        video.id = id;
        video.published_at = stamp;
        videos.push_back(std::move(video));
    }
    sort_cloud_videos_newest_first(videos);
    std::vector<std::string> order;
    for (const CloudVideo& video : videos) order.push_back(video.id);
    EXPECT_EQ(order, (std::vector<std::string>{"new", "same1", "same2", "old", "u1", "u2"}));
}

TEST(CloudFields, DisplayTitles) {
    const std::string long_title(5000, 'x');
    // Each control character becomes one space, including the two-byte ones from U+0080 to U+009F,
    // so three of those give three spaces. The first literal is split after \x01 because the "d"
    // would otherwise be read as part of the hex number. Long titles are not cut here.
    expect_texts(cloud_display_title, {
                                          {"a\nb\tc\x01"
                                           "d",
                                           "a b c d"},
                                          {"x\x7Fy", "x y"},
                                          {std::string("n\0l", 3), "n l"},
                                          {"\xC2\x80\xC2\x85\xC2\x9F", "   "},
                                          // U+00A0 and other text stay.
                                          {"\xC2\xA0\xC3\xA9 Кадр", "\xC2\xA0\xC3\xA9 Кадр"},
                                          {"%s%n", "%s%n"},
                                          {long_title, long_title},
                                      });
}

TEST(CloudFields, UsableIds) {
    // The strings are std::string because one holds a zero byte. Built without its length it would
    // end at "a" and count as usable.
    const struct {
        std::string id;
        bool usable;
    } cases[] = {
        {"dQw4w9WgXcQ", true},
        {"a-_Z9", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"a b", false},
        {"a/b", false},
        {"a%2Cb", false},
        {"видео", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(usable_video_id(c.id), c.usable) << c.id;
}

}  // namespace
}  // namespace kestrava
