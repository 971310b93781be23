/*
 * Pins down the text and arithmetic of a resumable upload without touching the network: where to
 * resume, which bytes to announce, what metadata to send, how long to wait between attempts and
 * how a title is cleaned. The functions under test take plain values and return plain values, so
 * the tests share no state and can run in any order. Offsets are zero-based and ranges name their
 * last byte, which is why the expected values differ from the inputs by one.
 */
#include "youtube/upload_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "youtube/upload_title.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

TEST(UploadProtocol, RangeGivesTheNextOffset) {
    struct Case {
        std::optional<std::string> range;
        std::uint64_t next;
    };
    // The number after the dash is the last byte received, so 0-99 resumes at 100. Anything that
    // does not parse completely gives 0, which means starting over, and a missing "bytes=" prefix
    // is tolerated.
    const Case cases[] = {
        {"bytes=0-99", 100},
        {"bytes=0-+99", 100},  // one leading plus is dropped
        {"bytes=0-0", 1},
        {"0-9437183", 9437184},
        {std::nullopt, 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"bytes=0-", 0},
        {"bytes=0-x", 0},
        {"bytes=0-12x", 0},
        {"bytes=0-++5", 0},
        {"bytes=0- 5", 0},
        {"bytes=0-99999999999999999999", 0},  // overflow
        {"bytes=0-18446744073709551615", 0},  // N + 1 would overflow
        {"bytes=0-18446744073709551614", 18446744073709551615ULL},
        {"bytes=0-\x7f"
         "5",
         0},  // not header text
        {"bytes=0-\t5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.value_or("<none>"));
        EXPECT_EQ(next_offset_from_range(c.range), c.next);
    }
}

TEST(UploadProtocol, HeaderTextIsVisibleAsciiOrTab) {
    EXPECT_TRUE(is_header_text("https://x.example/upload?id=1\t~"));
    EXPECT_TRUE(is_header_text(""));
    EXPECT_FALSE(is_header_text("a\rb"));
    EXPECT_FALSE(is_header_text("a\nb"));
    EXPECT_FALSE(is_header_text("caf\xc3\xa9"));
    // The explicit length keeps the embedded zero byte in the view; built from the bare literal,
    // it would end after "a" and the check would prove nothing.
    EXPECT_FALSE(is_header_text(std::string_view("a\0b", 3)));
}

TEST(UploadProtocol, MetadataBodyIsSortedAndIndented) {
    EXPECT_EQ(upload_metadata("Повтор \"1\"", "unlisted"),
              "{\n"
              "  \"snippet\": {\n"
              "    \"categoryId\": \"20\",\n"
              "    \"title\": \"Повтор \\\"1\\\"\"\n"
              "  },\n"
              "  \"status\": {\n"
              "    \"privacyStatus\": \"unlisted\",\n"
              "    \"selfDeclaredMadeForKids\": false\n"
              "  }\n"
              "}");
    // Whatever the title holds, the body stays JSON and carries it unchanged.
    const std::string title = "a\\b\n\x01</script>";
    const auto parsed = nlohmann::json::parse(upload_metadata(title, "private"));
    EXPECT_EQ(parsed["snippet"]["title"], title);
    EXPECT_EQ(parsed["status"]["privacyStatus"], "private");
}

TEST(UploadProtocol, ContentRangeOnlyAfterTheStart) {
    // A body that starts at offset 0 is the whole file, so it needs no range.
    EXPECT_EQ(body_content_range(0, 100), std::nullopt);
    EXPECT_EQ(body_content_range(40, 100), "bytes 40-99/100");
    EXPECT_EQ(body_content_range(25165823, 25165824), "bytes 25165823-25165823/25165824");
}

TEST(UploadProtocol, RetrySchedule) {
    // The sleeps of ten attempts, then the eleventh check gives up.
    std::chrono::seconds slept{0};
    int attempts = 0;
    std::vector<long> sleeps;
    // The ten sleeps add up to 225 s, still under the 300 s limit, so here it is the attempt count
    // that ends the loop.
    while (!retry_gives_up(attempts, false, slept)) {
        ++attempts;
        sleeps.push_back(retry_delay(attempts).count());
        slept += retry_delay(attempts);
    }
    EXPECT_EQ(sleeps, (std::vector<long>{5, 10, 15, 20, 25, 30, 30, 30, 30, 30}));
    EXPECT_EQ(attempts, 10);

    EXPECT_FALSE(retry_gives_up(0, false, 300s));  // exactly 300 s is still inside
    EXPECT_TRUE(retry_gives_up(0, false, 300s + 1ms));
    EXPECT_TRUE(retry_gives_up(0, true, 0s));
    EXPECT_FALSE(retry_gives_up(9, false, 0s));
}

TEST(UploadTitle, CutThenTrimmed) {
    struct Case {
        std::string text;
        std::string title;
    };
    const std::string letters150(150, 'x');
    std::string cyrillic120;
    // Each letter takes two bytes in UTF-8, so this makes 240 bytes, and the first 200 of them are
    // exactly 100 whole letters.
    for (int i = 0; i < 120; ++i) cyrillic120 += "я";
    // 100 Cyrillic letters: counted as characters, not bytes.
    const std::string cyrillic100 = cyrillic120.substr(0, 200);
    // Angle brackets go first, then the text is cut to 100 characters, then trimmed. Five spaces
    // and 150 letters are thus cut to 5 + 95 and trimmed to 95, while 50 brackets use up none of
    // the limit.
    const Case cases[] = {
        {"     " + letters150, std::string(95, 'x')},  // the spaces count toward the 100
        {"<< > <>  >", "Повтор"},
        {"", "Повтор"},
        {" \u00a0\u3000", "Повтор"},  // Unicode white space only
        {"<b>Клип</b> 2024", "bКлип/b 2024"},
        {"\u3000Повтор 2024-03-15\t", "Повтор 2024-03-15"},
        {std::string(50, '<') + cyrillic120, cyrillic100},
        {"bad\xff", "bad\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(upload_title(c.text), c.title);
    }
}

}  // namespace
}  // namespace kestrava
