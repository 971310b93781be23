/*
 * Checks how the JSON text of a release becomes an update offer, or none. Most cases start from
 * one well-formed release, change a single thing in it and pass it as text to the parser with
 * 1.0.2 as the current version. The table checks only whether an offer comes out, while separate
 * tests compare the fields of a good offer, feed in answers that are not a release at all, and
 * read the notes on their own.
 */
#include "update/release.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace kestrava {
namespace {

using nlohmann::json;

// 64 hex digits, the length of a SHA-256 in text: the same 16 repeated four times. One digit more
// is a case of its own in the table.
const std::string kDigits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUpperDigits = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// The archive stands before the .run file on purpose, so taking simply the first asset would give
// the wrong address and size. The setters below rely on this order: they change the asset at index
// 1. The body has CRLF line ends and closes with the checksum line, which the notes of the offer
// must not show.
json good_release() {
    return json{
        {"tag_name", "v1.1.0"},
        {"body", "Что нового:\r\n- быстрее\r\nSHA-256: " + kDigits + "\r\n"},
        {"assets", json::array({json{{"name", "Kestrava-1.1.0.tar.gz"},
                                     {"browser_download_url", "https://example.org/a.tar.gz"},
                                     {"size", 7}},
                                json{{"name", "Kestrava-Setup-1.1.0.run"},
                                     {"browser_download_url", "https://example.org/Setup.run"},
                                     {"size", 4194304}}})}};
}

// Goes through dump() so that the parser sees text, as from a server, and number types survive
// only as they are written: 12.0 keeps its decimal point.
std::optional<UpdateInfo> offer(const json& release) {
    return release_offer(release.dump(), "1.0.2");
}

TEST(ReleaseOffer, ReadsTheFirstRunAssetAndTheChecksumFromTheNotes) {
    const auto info = offer(good_release());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (UpdateInfo{.version = "1.1.0",
                                 .notes = "Что нового:\n- быстрее",
                                 .download_url = "https://example.org/Setup.run",
                                 .sha256 = kDigits,
                                 .size = 4194304}));
}

// One row of the table: `change` is applied to a fresh good release, so rows do not affect one
// another and their order does not matter.
struct ReleaseCase {
    std::string name;
    std::function<void(json&)> change;
    bool offered;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class ReleaseOfferTable : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseOfferTable, OffersOnlyAWellFormedNewerRelease) {
    json release = good_release();
    GetParam().change(release);
    EXPECT_EQ(offer(release).has_value(), GetParam().offered) << release.dump();
}

void set_body(json& r, const std::string& body) { r["body"] = body; }
// Takes a json value rather than a number, so that a row can also put in a fraction, a negative
// number or text.
void set_size(json& r, json size) { r["assets"][1]["size"] = std::move(size); }
void set_url(json& r, const std::string& url) { r["assets"][1]["browser_download_url"] = url; }
// Replaces the whole list, archive included. Index 1 is gone afterwards, so this does not combine
// with set_size or set_url.
void only_asset(json& r, json asset) { r["assets"] = json::array({std::move(asset)}); }
// Everything but the name is acceptable here, which leaves the name alone to decide the row.
json run_asset(const std::string& name) {
    return json{{"name", name}, {"browser_download_url", "https://example.org/x"}, {"size", 1}};
}

// The rows fix these rules. A version may hold plus and minus but no slash or blank. The asset's
// name must end in ".run", in lower case, and ".run" alone is enough. The address must begin with
// a lower-case https scheme. The checksum prefix is upper case, its digits may be either case, and
// the first such line decides even when a later one is good. The size is a whole number from 0 to
// 2^64 - 1; 2^64 no longer fits an unsigned 64-bit integer, so the JSON library reads it as
// floating point, like 12.0.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseOfferTable,
    ::testing::Values(
        ReleaseCase{"good", [](json&) {}, true},
        ReleaseCase{"vv2", [](json& r) { r["tag_name"] = "vv2"; }, true},
        ReleaseCase{"same version", [](json& r) { r["tag_name"] = "v1.0.2"; }, false},
        ReleaseCase{"tag not a string", [](json& r) { r["tag_name"] = 2; }, false},
        ReleaseCase{"no tag", [](json& r) { r.erase("tag_name"); }, false},
        ReleaseCase{"path in version", [](json& r) { r["tag_name"] = "1.1/../x"; }, false},
        ReleaseCase{"blank in version", [](json& r) { r["tag_name"] = "1.1 "; }, false},
        ReleaseCase{"autostart path", [](json& r) { r["tag_name"] = "v../../.config/autostart/x"; },
                    false},
        ReleaseCase{"plus and minus", [](json& r) { r["tag_name"] = "1.1.0+b-7"; }, true},
        ReleaseCase{"Setup.run chosen", [](json& r) { only_asset(r, run_asset("Setup.run")); },
                    true},
        ReleaseCase{"bare .run", [](json& r) { only_asset(r, run_asset(".run")); }, true},
        ReleaseCase{"Setup.RUN", [](json& r) { only_asset(r, run_asset("Setup.RUN")); }, false},
        ReleaseCase{".exe", [](json& r) { only_asset(r, run_asset("Setup.exe")); }, false},
        ReleaseCase{"run without dot", [](json& r) { only_asset(r, run_asset("run")); }, false},
        ReleaseCase{"non-object asset skipped",
                    [](json& r) {
                        // A bare string has no fields to look up; it must be passed over without
                        // ending the search, since the usable asset comes after it.
                        r["assets"] = json::array({"Setup.run", run_asset("Setup.run")});
                    },
                    true},
        ReleaseCase{"empty assets", [](json& r) { r["assets"] = json::array(); }, false},
        ReleaseCase{"assets not an array", [](json& r) { r["assets"] = run_asset("a.run"); },
                    false},
        ReleaseCase{"no body", [](json& r) { r.erase("body"); }, false},
        ReleaseCase{"lower-case prefix", [](json& r) { set_body(r, "sha-256: " + kDigits); },
                    false},
        ReleaseCase{"upper-case hex with blanks",
                    [](json& r) { set_body(r, "notes\n   SHA-256:   " + kUpperDigits + "  \n"); },
                    true},
        ReleaseCase{"first of two lines decides (short)",
                    [](json& r) { set_body(r, "SHA-256: abc\nSHA-256: " + kDigits); }, false},
        ReleaseCase{"first of two lines decides (good)",
                    [](json& r) { set_body(r, "SHA-256: " + kDigits + "\nSHA-256: abc"); }, true},
        ReleaseCase{"65 digits", [](json& r) { set_body(r, "SHA-256: " + kDigits + "0"); }, false},
        ReleaseCase{"size 12.0", [](json& r) { set_size(r, 12.0); }, false},
        ReleaseCase{"size -1", [](json& r) { set_size(r, -1); }, false},
        ReleaseCase{"size as text", [](json& r) { set_size(r, "12"); }, false},
        ReleaseCase{"size 2^64", [](json& r) { set_size(r, json::parse("18446744073709551616")); },
                    false},
        ReleaseCase{"size 2^64 - 1",
                    [](json& r) { set_size(r, json::parse("18446744073709551615")); }, true},
        ReleaseCase{"size 0", [](json& r) { set_size(r, 0); }, true},
        ReleaseCase{"no size", [](json& r) { r["assets"][1].erase("size"); }, false},
        ReleaseCase{"http address", [](json& r) { set_url(r, "http://example.org/Setup.run"); },
                    false},
        ReleaseCase{"file address", [](json& r) { set_url(r, "file:///etc/passwd"); }, false},
        ReleaseCase{"upper-case scheme", [](json& r) { set_url(r, "HTTPS://example.org/a"); },
                    false},
        ReleaseCase{"address not a string",
                    [](json& r) { r["assets"][1]["browser_download_url"] = 1; }, false}));

TEST(ReleaseOffer, AnswerThatIsNotAJsonObjectOffersNothing) {
    // Three different failures: text that is not JSON, valid JSON of the wrong type, and no text
    // at all. Each must give an empty result, not an exception.
    EXPECT_FALSE(release_offer("<html>", "1.0.2"));
    EXPECT_FALSE(release_offer("[]", "1.0.2"));
    EXPECT_FALSE(release_offer("", "1.0.2"));
}

TEST(ReleaseNotes, LoseChecksumLinesAndCarriageReturnsAndAreTrimmed) {
    // The indented checksum line counts as one too, and both such lines are dropped, not just the
    // one that decides. The blank line between the two remaining paragraphs stays, while blanks
    // and line ends at either end go.
    const ReleaseNotes notes = read_release_notes(
        "\r\n  Исправления\r\n\r\n  SHA-256: x\r\n- одно\r\nSHA-256: " + kDigits + "\n\n  ");
    EXPECT_FALSE(notes.sha256);  // the first line decides, and it is too short
    EXPECT_EQ(notes.notes, "Исправления\n\n- одно");
}

}  // namespace
}  // namespace kestrava
