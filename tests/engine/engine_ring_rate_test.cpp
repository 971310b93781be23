/*
 * Checks the estimate of how many bytes per second the capture writes, taken from the sizes and
 * modification times of the segment files in the ring folder. The tests write real files, set
 * their times and place a session pointing at the folder into an Engine. One test instead lists
 * the folder and passes the result to ring_rate_of directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_queries.h"
#include "engine/ring_rate.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

constexpr FileTime kSecond = kFileTimeTicksPerSecond;
constexpr FileTime kMs = kSecond / 1000;
// A fixed base time, so results do not depend on when the test runs.
constexpr FileTime kBase = (1'735'689'600 + kUnixEpochInFileTimeSeconds) * kSecond;

struct Segment {
    std::string name;
    std::size_t size;
    FileTime modified;  // after kBase
};

// The time is set after the content because writing the file would change it again. A failed
// ASSERT here only leaves this helper; the test itself carries on.
void write_segment(const std::filesystem::path& folder, const Segment& s) {
    const auto path = folder / s.name;
    test::write_bytes(path, std::string(s.size, 'x'));
    const timespec when = timespec_from_file_time(kBase + s.modified);
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << s.name;
}

struct RateCase {
    const char* name;
    std::vector<Segment> segments;
    std::optional<double> rate;
};

// Real segment files with set modification times, measured through the engine's
// live capture. Names are chosen so that name order and time order differ, as in
// a ring that has wrapped.
TEST(RingByteRate, Table) {
    // Segments are ordered by time and the newest is left out. The bytes after the first segment,
    // up to the second-to-last, are divided by the time between those two. In the wrapped ring
    // that is 20000 + 30000 + 40000 bytes over 15 s, or 6000 per second. The first segment's own
    // bytes do not count, as they were written before its time stamp. In the row with small files
    // only 4097, 8000 and 8000 remain, giving 8000 bytes over 3 s.
    const RateCase cases[] = {
        {"empty ring", {}, std::nullopt},
        {"two segments",
         {{"seg0000.ts", 50000, 0}, {"seg0001.ts", 50000, 5 * kSecond}},
         std::nullopt},
        {"three written within 1 s",
         {{"seg0000.ts", 50000, 0},
          {"seg0001.ts", 50000, 1 * kSecond},
          {"seg0002.ts", 50000, 9 * kSecond}},
         std::nullopt},
        {"three, first and second-to-last 1.5 s apart",
         {{"seg0000.ts", 10000, 0},
          {"seg0001.ts", 30000, 1500 * kMs},
          {"seg0002.ts", 90000, 2 * kSecond}},
         30000 / 1.5},
        {"exact rate over a wrapped ring",
         {{"seg0003.ts", 10000, 0},
          {"seg0004.ts", 20000, 5 * kSecond},
          {"seg0000.ts", 30000, 10 * kSecond},
          {"seg0001.ts", 40000, 15 * kSecond},
          {"seg0002.ts", 50000, 17 * kSecond}},
         90000 / 15.0},
        {"segments of 4096 bytes or less are not counted",
         {{"seg0009.ts", 4096, 0},
          {"seg0000.ts", 4097, 3 * kSecond},
          {"seg0001.ts", 8000, 6 * kSecond},
          {"seg0002.ts", 8000, 8 * kSecond},
          {"seg0003.ts", 10, 20 * kSecond}},
         8000 / 3.0},
        {"only two large among small ones",
         {{"seg0000.ts", 100, 0},
          {"seg0001.ts", 5000, 5 * kSecond},
          {"seg0002.ts", 5000, 10 * kSecond},
          {"seg0003.ts", 4096, 15 * kSecond}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        test::ScratchDir scratch;
        const auto ring = scratch / "ring";
        std::filesystem::create_directory(ring);
        for (const auto& s : c.segments) write_segment(ring, s);

        Engine engine("/nonexistent/config.json", std::nullopt, LoadedSettings{});
        // Without a session the engine has no ring to measure, even though the folder is already
        // filled.
        EXPECT_EQ(ring_byte_rate(engine), std::nullopt) << c.name << ": no live capture";
        CaptureSession session;
        session.ring = ring;
        engine.capture.set(session);

        const auto rate = ring_byte_rate(engine);
        // Both must agree on having a value, otherwise reading the expected rate below would not
        // be valid.
        ASSERT_EQ(rate.has_value(), c.rate.has_value()) << c.name;
        if (rate) {
            EXPECT_NEAR(*rate, *c.rate, 1e-6) << c.name;
        }
    }
}

TEST(RingByteRate, FoldersAndLinksAreNotSegments) {
    test::ScratchDir scratch;
    const auto ring = scratch / "ring";
    std::filesystem::create_directory(ring);
    write_segment(ring, {"seg0000.ts", 10000, 0});
    write_segment(ring, {"seg0001.ts", 20000, 4 * kSecond});
    write_segment(ring, {"seg0002.ts", 30000, 6 * kSecond});
    // A large file elsewhere, linked into the ring and made the oldest entry.
    write_segment(scratch.path(), {"big.ts", 1 << 20, 0});
    // If the link were followed, its 1 MiB target would join the listing as a fourth file.
    std::filesystem::create_symlink(scratch / "big.ts", ring / "seg0003.ts");
    std::filesystem::create_directory(ring / "sub");

    const auto files = list_ring_files(ring);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->size(), 3u);
    const auto rate = ring_rate_of(*files);
    ASSERT_TRUE(rate.has_value());
    // The plain files have times 0, 4 s and 6 s. The newest is left out, so the 20000 bytes of the
    // second over 4 s give 5000 per second.
    EXPECT_NEAR(*rate, 20000 / 4.0, 1e-6);
}

TEST(RingByteRate, MissingRingFolderHasNoRate) {
    test::ScratchDir scratch;
    Engine engine("/nonexistent/config.json", std::nullopt, LoadedSettings{});
    CaptureSession session;
    // This folder is never created, so listing it fails; the query must answer with no value
    // rather than a rate of 0.
    session.ring = scratch / "gone";
    engine.capture.set(session);
    EXPECT_EQ(ring_byte_rate(engine), std::nullopt);
    // A file where the folder should be cannot be listed either.
    test::write_bytes(scratch / "file", "x");
    // Changes the ring of the session already in the engine, so the second query takes the same
    // route with a path that exists but is no folder.
    engine.capture.lock()->value().ring = scratch / "file";
    EXPECT_EQ(ring_byte_rate(engine), std::nullopt);
}

}  // namespace
}  // namespace kestrava
