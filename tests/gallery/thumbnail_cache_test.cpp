// The thumbnail file: its bytes, the rules that make it valid for its video, and
// writing it beside the video's other cache files.
#include "gallery/thumbnail_cache.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/jpeg.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::ScratchDir;

// A picture FFmpeg made from its test pattern: sharp edges, text and colour bars.
const std::vector<std::uint8_t>& pattern_frame() {
    // Built on the first call and shared afterwards, so FFmpeg runs once for all users. 1280x720
    // has the same 16:9 shape as the 384x216 thumbnail, so the picture needs no bars.
    static const std::vector<std::uint8_t> frame =
        test::reference_frame({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25"});
    return frame;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; on failure callers
// go on with an empty string.
std::string file_bytes(double duration) {
    auto bytes = thumbnail_file_bytes(duration, pattern_frame());
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

TEST(ThumbnailFile, RoundTripKeepsTheLengthAndThePicture) {
    // 65.5 has an exact binary form, 0x4050600000000000, so the bytes can be listed low byte first
    // and the length compared with plain equality after reading.
    const std::string bytes = file_bytes(65.5);
    // Little-endian double, then the JPEG's start-of-image marker.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\x00\x00\x00\x00\x60\x50\x40", 8));
    EXPECT_EQ(bytes.substr(8, 2), "\xff\xd8");
    EXPECT_LT(bytes.size(), 64u * 1024);
    // Three components (YCbCr) with 4:2:0 chroma.
    tjhandle handle = tjInitDecompress();
    // The starting values cannot pass the checks below, so a header call that fills nothing in is
    // noticed.
    int width = 0, height = 0, subsampling = -1, colorspace = -1;
    EXPECT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data() + 8),
                                  bytes.size() - 8, &width, &height, &subsampling, &colorspace),
              0);
    tjDestroy(handle);
    EXPECT_EQ(width, kThumbWidth);
    EXPECT_EQ(height, kThumbHeight);
    EXPECT_EQ(subsampling, TJSAMP_420);
    EXPECT_EQ(colorspace, TJCS_YCbCr);
    const auto read = parse_thumbnail_file(bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->duration, 65.5);
    ASSERT_EQ(read->rgba.size(), kThumbRgbaBytes);
    // JPEG loses detail, so the picture is compared by its mean error and not byte for byte.
    EXPECT_LT(test::mean_abs_error(read->rgba, pattern_frame()), 4.0);
    // JPEG stores no alpha, so reading has to fill in full opacity.
    EXPECT_EQ(test::pixel_at(read->rgba, 100, 100)[3], 255);
}

TEST(ThumbnailFile, WrongPictureSizeIsNotEncoded) {
    // One pixel of four bytes short, the smallest error in whole pixels.
    const std::vector<std::uint8_t> short_picture(kThumbRgbaBytes - 4, 0);
    EXPECT_EQ(thumbnail_file_bytes(1.0, short_picture), std::nullopt);
}

TEST(ThumbnailFile, TempNameKeepsTheStemBytes) {
    // 0xFF is not valid UTF-8 and must pass through unchanged. The name gains a leading dot and
    // "412-7" before its extension, and stays in the same folder as the final file.
    EXPECT_EQ(thumbnail_temp_path("/m/.cache/thumbs/replays/replay_x\xff.thumb", 412, 7),
              fs::path("/m/.cache/thumbs/replays/.replay_x\xff.412-7.thumb"));
}

// Each row writes something at the thumbnail path (or changes the video) and
// says whether the file is then used.
TEST(ThumbnailFile, ValidityRules) {
    const std::string valid = file_bytes(2.5);
    // One column narrower than a thumbnail, at four bytes per pixel. The JPEG made from it is well
    // formed, so its size is the reason to refuse it.
    std::vector<std::uint8_t> narrow(static_cast<std::size_t>(383) * kThumbHeight * 4, 90);
    const std::string narrow_jpeg = *encode_jpeg(narrow, 383, kThumbHeight, 85);
    std::string padded = valid;
    // 2 << 20 is 2,097,152 bytes. The file still begins with a valid length and picture, so the
    // row tests the size of the file.
    padded.resize(2 << 20, '\0');

    struct Case {
        std::string name;
        std::function<void(const fs::path& video, const fs::path& thumb)> prepare;
        bool used;
    };
    const auto write = [](std::string bytes) {
        // The inner function keeps its own copy of the bytes, because it runs after the outer call
        // and its parameter are gone.
        return [bytes](const fs::path&, const fs::path& thumb) { test::write_bytes(thumb, bytes); };
    };
    const std::vector<Case> cases = {
        {"valid", write(valid), true},
        {"same last-write time as the video",
         [&](const fs::path& video, const fs::path& thumb) {
             test::write_bytes(thumb, valid);
             // Equal times are accepted, so a thumbnail written within the same clock step as its
             // video remains usable.
             test::set_mtime(thumb, 1'700'000'000);
             test::set_mtime(video, 1'700'000'000);
         },
         true},
        {"older than the video",
         [&](const fs::path& video, const fs::path& thumb) {
             test::write_bytes(thumb, valid);
             test::set_mtime_from_now(video, seconds(5));
         },
         false},
        {"only the length", write(valid.substr(0, 8)), false},
        {"a 383 x 216 picture", write(valid.substr(0, 8) + narrow_jpeg), false},
        {"a truncated picture", write(valid.substr(0, valid.size() / 2)), false},
        {"2 MiB", write(padded), false},
        {"a folder", [](const fs::path&, const fs::path& thumb) { fs::create_directory(thumb); },
         false},
        {"a link to a valid file",
         [&](const fs::path&, const fs::path& thumb) {
             // The target is a valid file and its relative name resolves beside the link, so being
             // a link is what makes this row fail.
             test::write_bytes(thumb.parent_path() / "target", valid);
             fs::create_symlink("target", thumb);
         },
         false},
        {"no video",
         [&](const fs::path& video, const fs::path& thumb) {
             test::write_bytes(thumb, valid);
             fs::remove(video);
         },
         false},
        {"missing", [](const fs::path&, const fs::path&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row, so nothing from an earlier row can affect the next.
        const ScratchDir dir;
        const fs::path video = dir / "replay_2025-03-12_14-05-33.mp4";
        const fs::path thumb = dir / "thumbs" / "replay_2025-03-12_14-05-33.thumb";
        test::write_bytes(video, "video");
        // Ten seconds in the past, so a thumbnail written now is newer than its video unless the
        // row changes one of the times.
        test::set_mtime_from_now(video, seconds(-10));
        fs::create_directories(thumb.parent_path());
        c.prepare(video, thumb);
        const auto loaded = load_thumbnail(video, thumb);
        EXPECT_EQ(loaded.has_value(), c.used);
        if (loaded) {
            EXPECT_EQ(loaded->duration, 2.5);
        }
    }
}

TEST(ThumbnailFile, StoreMakesTheCacheAgainAndLeavesNoTemporaryFile) {
    const ScratchDir dir;
    const fs::path folder = dir / ".cache" / "thumbs" / "clips";
    const fs::path thumb = folder / "clip_2024-03-05_18-05-07.thumb";
    // No folder is made beforehand, so the first store has to create the whole path; the second
    // one must replace an existing file.
    ASSERT_TRUE(store_thumbnail(thumb, 1.5, pattern_frame()));
    ASSERT_TRUE(store_thumbnail(thumb, 2.0, pattern_frame()));
    EXPECT_EQ(parse_thumbnail_file(test::read_bytes(thumb))->duration, 2.0);
    std::vector<fs::path> names;
    // The listing includes names with a leading dot, so a temporary file left behind would appear
    // here.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
    EXPECT_EQ(names, std::vector<fs::path>{thumb});
}

TEST(ThumbnailFile, StoreFailureLeavesNothing) {
    const ScratchDir dir;
    // With a regular file in the folder's place, the thumbnail folder cannot be created.
    test::write_bytes(dir / "thumbs", "a file where the folder belongs");
    EXPECT_FALSE(store_thumbnail(dir / "thumbs" / "x.thumb", 1.0, pattern_frame()));
    const std::vector<std::uint8_t> wrong(10, 0);
    // The folder exists this time, so the wrong picture size is the cause of the failure, and the
    // empty folder shows that no partial file was left.
    fs::create_directories(dir / "ok");
    EXPECT_FALSE(store_thumbnail(dir / "ok" / "x.thumb", 1.0, wrong));
    EXPECT_TRUE(fs::is_empty(dir / "ok"));
}

}  // namespace
}  // namespace kestrava
