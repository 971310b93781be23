// Thumbnails made by the real FFmpeg from videos made in the test, the reuse of
// valid thumbnail files (counted through a wrapper), and the worker's answers.
#include "gallery/thumbnail_make.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "gallery/thumbnail_worker.h"
#include "platform/jpeg.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::steady_clock;
using test::ScratchDir;

// Videos shared by the tests of this file, made once.
class ThumbnailMake : public testing::Test {
   protected:
    // Runs once before the first test. The videos are shared, so a test that needs to change a
    // file or its time works on a copy in its own folder.
    static void SetUpTestSuite() {
        videos = new ScratchDir;
        test::make_video(*videos / "short.mp4", {.seconds = 0.5});
        test::make_video(*videos / "plain.mp4", {.seconds = 3.0});
        test::make_video(*videos / "tall.mp4", {.seconds = 1.0, .width = 720, .height = 1280});
        // A bare H.264 stream under an .mp4 name. Such a stream has no container to state its
        // length, so FFmpeg can decode it but reports no duration.
        test::make_video(*videos / "raw.mp4", {.seconds = 1.0, .format = "h264"});
        // The first half of an MP4 whose index is at its end.
        const std::string whole = test::read_bytes(*videos / "plain.mp4");
        test::write_bytes(*videos / "damaged.mp4", whole.substr(0, whole.size() / 2));
        test::write_bytes(*videos / "empty.mp4", "");
    }
    static void TearDownTestSuite() {
        // Deleting the scratch folder object ends the shared videos' lifetime; the pointer is
        // cleared so that it does not dangle.
        delete videos;
        videos = nullptr;
    }
    static fs::path video(std::string_view name) { return *videos / name; }

    // A wrapper around FFmpeg that appends a line to `runs` for every start.
    fs::path counting_ffmpeg() {
        const fs::path wrapper = dir / "ffmpeg";
        // exec replaces the shell with FFmpeg, so a signal sent to the wrapper's pid reaches
        // FFmpeg. Quoting "$@" keeps arguments with spaces whole.
        test::write_script(wrapper, "#!/bin/sh\necho run >> '" + runs().string() + "'\nexec '" +
                                        test::ffmpeg_path().string() + "' \"$@\"\n");
        return wrapper;
    }
    fs::path runs() const { return dir / "runs"; }
    // One line stands for one start. Before the first start there is no file, and the tests rely
    // on that counting as 0.
    std::size_t run_count() const {
        const std::string text = test::read_bytes(runs());
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    static ScratchDir* videos;
    // GoogleTest builds the fixture anew for each test, so this folder, and with it the count of
    // runs, starts empty every time.
    ScratchDir dir;
};
ScratchDir* ThumbnailMake::videos = nullptr;

TEST_F(ThumbnailMake, ArgumentsAreTheFixedOnes) {
    // The path with a space is a single argument and needs no quoting, as no shell takes part.
    // Placing -ss before -i seeks in the input. The picture is shrunk to fit and then centred on
    // 384x216, and the raw RGBA bytes go to stdout: 384 * 216 * 4 = 331,776 of them.
    EXPECT_EQ(
        thumbnail_args("1", "/m/Replays/a b.mp4"),
        (std::vector<std::string>{
            "-hide_banner", "-ss", "1", "-i", "/m/Replays/a b.mp4", "-frames:v", "1", "-vf",
            "scale=384:216:force_original_aspect_ratio=decrease,pad=384:216:(ow-iw)/2:(oh-ih)/2",
            "-f", "rawvideo", "-pix_fmt", "rgba", "-"}));
}

TEST_F(ThumbnailMake, VideoShorterThanASecondGivesItsFirstFrame) {
    // Seeking to one second goes past the end of a half-second video, so the frame has to come
    // from its start instead.
    const auto made = make_thumbnail(test::ffmpeg_path(), video("short.mp4"));
    ASSERT_TRUE(made.has_value());
    EXPECT_NEAR(made->duration, 0.5, 0.05);
    const auto first = test::reference_frame({"-i", video("short.mp4").string()});
    const auto last = test::reference_frame({"-sseof", "-0.1", "-i", video("short.mp4").string()});
    // Exact equality is possible because this picture comes straight from FFmpeg's raw output and
    // has not been through JPEG.
    EXPECT_EQ(test::mean_abs_error(made->rgba, first), 0.0);
    // Shows that the first and last frames differ; otherwise the check above could not tell which
    // one was taken.
    EXPECT_GT(test::mean_abs_error(first, last), 0.0);
}

TEST_F(ThumbnailMake, TallVideoIsPillarboxed) {
    const auto made = make_thumbnail(test::ffmpeg_path(), video("tall.mp4"));
    ASSERT_TRUE(made.has_value());
    EXPECT_NEAR(made->duration, 1.0, 0.05);
    int lit = 0;
    // 720x1280 shrinks to a height of 216 and a width of about 121, which leaves bars of roughly
    // 131 columns on each side. Column 0 must therefore be nearly black in each row.
    for (int y = 0; y < kThumbHeight; ++y) {
        const auto edge = test::pixel_at(made->rgba, 0, y);
        EXPECT_LE(std::max({edge[0], edge[1], edge[2]}), 2) << "row " << y;
        const auto centre = test::pixel_at(made->rgba, kThumbWidth / 2, y);
        // The test pattern may have dark parts, so a lit centre is required in more than half of
        // the 216 rows, not in all of them.
        if (std::max({centre[0], centre[1], centre[2]}) > 40) ++lit;
    }
    EXPECT_GT(lit, kThumbHeight / 2);
}

TEST_F(ThumbnailMake, UnusableVideosGiveNothing) {
    for (const char* name : {"damaged.mp4", "empty.mp4", "raw.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(make_thumbnail(test::ffmpeg_path(), video(name)), std::nullopt);
        // The same video also goes through the worker's entry point, which must report a failure
        // and not a skip.
        const ThumbOutcome outcome = thumbnail_outcome({video(name), dir / "t" / "x.thumb"}, true,
                                                       test::ffmpeg_path(), kThumbnailLimit);
        EXPECT_TRUE(std::holds_alternative<ThumbFailed>(outcome));
    }
    // Nothing is stored for a failed video, so not even the thumbnail's folder may appear.
    EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST_F(ThumbnailMake, RelativeVideoPathNeverReachesFFmpeg) {
    const fs::path ffmpeg = counting_ffmpeg();
    // FFmpeg would read "concat:" as a protocol and not as part of a file name. The count of 0
    // shows that the path is turned down before any process starts.
    EXPECT_EQ(make_thumbnail(ffmpeg, "concat:plain.mp4"), std::nullopt);
    EXPECT_EQ(run_count(), 0u);
}

// Each row spoils the thumbnail file (or makes the video newer); the next call
// must run FFmpeg once and leave a valid file.
TEST_F(ThumbnailMake, ValidFileIsReusedAndASpoiltOneRemade) {
    const fs::path ffmpeg = counting_ffmpeg();
    const fs::path plain = dir / "replay_2024-03-05_18-05-07.mp4";
    // A copy, because the test sets its last write time and must not disturb the shared video.
    fs::copy_file(video("plain.mp4"), plain);
    test::set_mtime_from_now(plain, seconds(-60));
    const fs::path thumb =
        dir / ".cache" / "thumbs" / "replays" / "replay_2024-03-05_18-05-07.thumb";

    const auto first = load_or_make_thumbnail(ffmpeg, plain, thumb);
    ASSERT_TRUE(first.has_value());
    // A three-second video has a frame at one second, so a single start is enough.
    EXPECT_EQ(run_count(), 1u);
    const auto again = load_or_make_thumbnail(ffmpeg, plain, thumb);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(run_count(), 1u);
    // The length is stored as a full double and comes back exactly, while the picture has been
    // through JPEG and is only close.
    EXPECT_EQ(again->duration, first->duration);
    EXPECT_LT(test::mean_abs_error(again->rgba, first->rgba), 4.0);

    const std::string valid = test::read_bytes(thumb);
    std::vector<std::uint8_t> narrow(static_cast<std::size_t>(383) * kThumbHeight * 4, 90);
    std::string padded = valid;
    padded.resize(2 << 20, '\0');
    // The rows run in order on one file, and each must end with a valid thumbnail again, which is
    // the starting point of the next. In the first row the thumbnail is set 120 seconds back and
    // the video is 60 seconds old, so the video is newer.
    const std::vector<std::pair<std::string, std::function<void()>>> spoilers = {
        {"video newer", [&] { test::set_mtime_from_now(thumb, seconds(-120)); }},
        {"only the length", [&] { test::write_bytes(thumb, valid.substr(0, 8)); }},
        {"383 x 216",
         [&] {
             test::write_bytes(thumb,
                               valid.substr(0, 8) + *encode_jpeg(narrow, 383, kThumbHeight, 85));
         }},
        {"truncated", [&] { test::write_bytes(thumb, valid.substr(0, valid.size() - 100)); }},
        {"2 MiB", [&] { test::write_bytes(thumb, padded); }},
        {"cache folder deleted", [&] { fs::remove_all(dir / ".cache"); }},
    };
    for (const auto& [name, spoil] : spoilers) {
        SCOPED_TRACE(name);
        const std::size_t before = run_count();
        spoil();
        ASSERT_TRUE(load_or_make_thumbnail(ffmpeg, plain, thumb).has_value());
        // Exactly one more start: none would mean the spoilt file was used, two that the first
        // attempt gave no picture.
        EXPECT_EQ(run_count(), before + 1);
        // Reads the file back from disk, so returning a good picture without storing it would fail
        // here.
        EXPECT_TRUE(load_thumbnail(plain, thumb).has_value());
    }
}

TEST_F(ThumbnailMake, HangingFFmpegIsKilledAtTheLimit) {
    const fs::path hanging = dir / "ffmpeg";
    // exec makes sleep take over the script's pid, so killing that process leaves no sleeping
    // child behind to hold the pipes.
    test::write_script(hanging, "#!/bin/sh\nexec sleep 60\n");
    const auto start = steady_clock::now();
    const ThumbOutcome outcome = thumbnail_outcome({video("plain.mp4"), dir / "x.thumb"}, true,
                                                   hanging, std::chrono::seconds(1));
    EXPECT_TRUE(std::holds_alternative<ThumbFailed>(outcome));
    // Two runs of one second each, with room for a busy machine.
    EXPECT_LT(steady_clock::now() - start, seconds(15));
}

TEST_F(ThumbnailMake, WorkerAnswersWithoutFFmpegAndForHiddenPaths) {
    const fs::path plain = dir / "p.mp4";
    fs::copy_file(video("plain.mp4"), plain);
    test::set_mtime_from_now(plain, seconds(-60));
    const fs::path thumb = dir / "thumbs" / "p.thumb";
    // Made with the real FFmpeg and not the wrapper, so the file is valid while the count still
    // stands at 0.
    ASSERT_TRUE(load_or_make_thumbnail(test::ffmpeg_path(), plain, thumb).has_value());
    const fs::path ffmpeg = counting_ffmpeg();
    // A valid file is not used without FFmpeg.
    EXPECT_TRUE(std::holds_alternative<ThumbFailed>(
        thumbnail_outcome({plain, thumb}, true, std::nullopt, kThumbnailLimit)));
    // With false the answer is a skip, although both a valid file and FFmpeg are at hand.
    EXPECT_TRUE(std::holds_alternative<ThumbSkipped>(
        thumbnail_outcome({plain, thumb}, false, ffmpeg, kThumbnailLimit)));
    const ThumbOutcome ready = thumbnail_outcome({plain, thumb}, true, ffmpeg, kThumbnailLimit);
    ASSERT_TRUE(std::holds_alternative<ThumbReady>(ready));
    EXPECT_NEAR(std::get<ThumbReady>(ready).duration, 3.0, 0.05);
    // Covers all three answers above: the ready thumbnail came from the stored file, and the other
    // two started nothing.
    EXPECT_EQ(run_count(), 0u);
}

}  // namespace
}  // namespace kestrava
