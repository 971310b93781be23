/*
 * Checks decode_thumbnail on JPEG data built in memory, without any network. Accepted pictures are
 * checked for their size, colours and opacity, and for the place of their content after the
 * reduction. The other tests give it data that must yield no image, and bound the memory and the
 * time spent on the refusal.
 */
#include "youtube/thumbnail_decode.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "platform/jpeg.h"

namespace kestrava {
namespace {

using test::Colour;

// One picture size, the area it must fit and the size expected; an empty `fit` means the default
// area of 192 × 108.
struct Fitted {
    const char* name;
    int width, height;
    ThumbnailSize fit;
    int want_width, want_height;
};

// The smaller of the two ratios decides, and the other side is rounded. 4000 × 100 has 192 / 4000
// = 0.048, so its height of 4.8 becomes 5; 333 × 251 is bound by its height, 108 / 251 = 0.430, so
// its width of 143.3 becomes 143.
TEST(ThumbnailDecode, PicturesFitTheAreaWithTheirAspectAndFullAlpha) {
    const Colour colour{40, 120, 200};
    const std::vector<Fitted> cases = {
        {"medium thumbnail", 320, 180, {}, 192, 108},
        {"large picture", 1280, 720, {}, 192, 108},
        {"default thumbnail is not enlarged", 120, 90, {}, 120, 90},
        {"area at scale 2", 1280, 720, {384, 216}, 384, 216},
        {"wide", 4000, 100, {}, 192, 5},
        {"tall", 100, 4000, {}, 3, 108},
        {"odd size", 333, 251, {}, 143, 108},
    };
    for (const Fitted& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_thumbnail(test::solid_jpeg(c.width, c.height, colour), c.fit);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.want_width);
        EXPECT_EQ(image->height, c.want_height);
        ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(c.want_width) * c.want_height * 4);
        // The largest difference of any colour channel in the picture. JPEG is lossy, so up to 6
        // steps are accepted, while alpha must be exactly 255.
        int worst = 0;
        bool opaque = true;
        for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
            worst = std::max({worst, std::abs(image->pixels[i] - colour.r),
                              std::abs(image->pixels[i + 1] - colour.g),
                              std::abs(image->pixels[i + 2] - colour.b)});
            opaque = opaque && image->pixels[i + 3] == 255;
        }
        EXPECT_LE(worst, 6);
        EXPECT_TRUE(opaque);
    }
}

TEST(ThumbnailDecode, TheReductionKeepsWhereThingsAre) {
    // Left half dark, right half light, reduced to 192 × 96: the halves stay apart.
    const int width = 400;
    const int height = 200;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = x < width / 2 ? 10 : 240;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = v;
        }
    }
    const auto jpeg = encode_jpeg(rgba, width, height, 95);
    ASSERT_TRUE(jpeg);
    const auto image = decode_thumbnail(*jpeg, {});
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 192);
    ASSERT_EQ(image->height, 96);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            // The edge at 200 of 400 lands at 96 of 192. Columns 91 to 101 are left out because
            // scaling and JPEG blur mix both halves there.
            if (x > 90 && x < 102) continue;  // the seam
            // Red alone is enough, as the source is grey; the row length 192 was asserted above.
            const std::uint8_t v = image->pixels[(static_cast<std::size_t>(y) * 192 + x) * 4];
            if (x <= 90) {
                ASSERT_LT(v, 30) << x << "," << y;
            } else {
                ASSERT_GT(v, 220) << x << "," << y;
            }
        }
    }
}

// The peak memory of the process so far, in KiB on Linux. It never falls, so the difference of two
// readings shows only growth beyond the earlier peak.
long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The declared-size cases keep the data of an 8 × 8 picture and change only the header. 8193 is
// one over the width limit; 8192 × 4097 keeps within that width but has 33,562,624 pixels, so the
// pixel count must refuse it.
TEST(ThumbnailDecode, AnythingButASoundJpegWithinTheLimitsGivesNone) {
    const std::string good = test::solid_jpeg(320, 180);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"two bytes of a start", "\xFF\xD8"},
        {"PNG", png},
        {"JPEG start then noise", "\xFF\xD8\xFF" + std::string(500, 'x')},
        {"truncated", good.substr(0, good.size() / 2)},
        {"without its end", good.substr(0, good.size() - 2)},
        {"30000 x 30000 declared", test::with_declared_size(test::solid_jpeg(8, 8), 30000, 30000)},
        {"wider than 8192", test::with_declared_size(test::solid_jpeg(8, 8), 8193, 8)},
        {"more pixels than allowed", test::with_declared_size(test::solid_jpeg(8, 8), 8192, 4097)},
        {"zero height", test::with_declared_size(test::solid_jpeg(8, 8), 8, 0)},
    };
    // Read after the cases are built, so their own memory is not counted. An RGBA buffer for 30000
    // × 30000 would take 3,600,000,000 bytes, far beyond the 16 MiB allowed below.
    const long rss_before = max_rss_kib();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_thumbnail(c.bytes, {}));
    }
    // The declared sizes were refused before anything of their size was allocated.
    EXPECT_LT(max_rss_kib() - rss_before, 16 * 1024);
    // The picture is sound here; the area without width is what gives none.
    EXPECT_FALSE(decode_thumbnail(good, {0, 108}));
}

// The file has 1 + 3 × 63 × 11 = 2080 scans: one for DC, then eleven for each of 63 coefficients
// in three components. Its 512 × 512 size is acceptable, as the last check shows, so the refusal
// must come from the scans.
TEST(ThumbnailDecode, AProgressiveFileOfThousandsOfScansIsRefusedQuickly) {
    const std::string jpeg = test::many_scans_jpeg(512, 512);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(decode_thumbnail(jpeg, {}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The same picture in an ordinary progression decodes.
    EXPECT_TRUE(decode_thumbnail(test::solid_jpeg(512, 512), {}));
}

}  // namespace
}  // namespace kestrava
