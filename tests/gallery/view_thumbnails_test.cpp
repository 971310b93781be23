// A view and its worker with a real GL context on the test display: requests,
// results, textures, request marks, failure counts and pruning.
#include <GL/gl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gallery/gallery_view.h"
#include "gl_context.h"
#include "item_support.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using test::ScratchDir;

// FFmpeg that never gives a picture, at once.
const fs::path kNoPicture = "/bin/false";

class ViewThumbnails : public testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(test::make_gl_context_current()) << "no OpenGL context on the test display";
    }

    // An item whose video file exists, written a minute ago; with a valid
    // thumbnail file when `cached`.
    LibraryItem media(int n, bool cached, std::uint64_t size = 100) {
        LibraryItem item = test::library_item(
            dir.path(), fmt::format("replay_2024-03-05_18-{:02}-{:02}.mp4", n / 60, n % 60),
            {.size = size});
        test::write_bytes(item.path, "video");
        test::set_mtime_from_now(item.path, seconds(-60));
        if (cached) test::write_bytes(item.thumb, thumb_bytes());
        return item;
    }

    std::vector<LibraryItem> media_list(int count, bool cached) {
        std::vector<LibraryItem> items;
        for (int n = 0; n < count; ++n) items.push_back(media(n, cached));
        return items;
    }

    static const std::string& thumb_bytes() {
        static const std::string bytes = [] {
            std::vector<std::uint8_t> picture(kThumbRgbaBytes);
            for (std::size_t i = 0; i < picture.size(); ++i) {
                picture[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i / 4) % 251);
            }
            return thumbnail_file_bytes(2.0, picture).value();
        }();
        return bytes;
    }

    static PathSet paths_of(const std::vector<LibraryItem>& items) {
        PathSet paths;
        for (const LibraryItem& item : items) paths.insert(item.path);
        return paths;
    }

    // Polls the view until `done` holds; false after 30 s.
    static bool pump_until(GalleryView& view, const std::function<bool()>& done) {
        const auto deadline = steady_clock::now() + seconds(30);
        while (true) {
            view.poll_thumbnails();
            if (done()) return true;
            if (steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(milliseconds(5));
        }
    }

    static std::uint32_t failures(const GalleryView& view, const fs::path& path) {
        const auto found = view.failures().find(path);
        return found == view.failures().end() ? 0 : found->second;
    }

    ScratchDir dir;
};

TEST_F(ViewThumbnails, SetItemsKeepsReArmsAndDropsState) {
    GalleryView view(kNoPicture);
    LibraryItem ready = media(1, true);
    LibraryItem failing = media(2, false);
    const std::vector<LibraryItem> both = {ready, failing};
    view.set_items(both);

    // Three scans in a row: the failing path is asked for again after its first
    // and second failure, not after its third.
    for (std::uint32_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        view.request_thumbnails(paths_of(both));
        ASSERT_TRUE(pump_until(view, [&] {
            return view.textures().contains(ready.path) && failures(view, failing.path) == round;
        }));
        view.set_items(both);
        EXPECT_EQ(view.requested().contains(failing.path), round >= 3);
        EXPECT_TRUE(view.textures().contains(ready.path));
        EXPECT_EQ(view.durations().at(ready.path), 2.0);
        EXPECT_EQ(view.requested().at(ready.path), 100u);
    }
    view.request_thumbnails(paths_of(both));
    std::this_thread::sleep_for(milliseconds(300));
    view.poll_thumbnails();
    EXPECT_EQ(failures(view, failing.path), 3u);

    // Both files grew: picture, length and marks go, the failure count stays,
    // so the failed path is asked for once more.
    ready.size = failing.size = 200;
    const std::vector<LibraryItem> grown = {ready, failing};
    view.set_items(grown);
    EXPECT_FALSE(view.textures().contains(ready.path));
    EXPECT_FALSE(view.durations().contains(ready.path));
    EXPECT_TRUE(view.requested().empty());
    EXPECT_EQ(failures(view, failing.path), 3u);
    view.request_thumbnails(paths_of(grown));
    ASSERT_TRUE(pump_until(view, [&] {
        return view.textures().contains(ready.path) && failures(view, failing.path) == 4;
    }));

    // Removed paths lose everything, the failure count included.
    view.set_items({});
    EXPECT_TRUE(view.textures().empty());
    EXPECT_TRUE(view.durations().empty());
    EXPECT_TRUE(view.requested().empty());
    EXPECT_TRUE(view.failures().empty());
}

TEST_F(ViewThumbnails, ScrolledAwayRequestsComeBackSkipped) {
    // The first request holds the worker for about two seconds; the script
    // leaves a mark once the worker has taken it.
    const fs::path slow = dir / "slow-ffmpeg";
    const fs::path taken = dir / "taken";
    test::write_script(slow,
                       fmt::format("#!/bin/sh\ntouch '{}'\nsleep 1\nexit 1\n", taken.string()));
    GalleryView view(slow);
    const std::vector<LibraryItem> items = media_list(40, false);
    view.set_items(items);
    view.request_thumbnails(paths_of(items));
    EXPECT_EQ(view.requested().size(), 40u);
    // Scrolled away only once the worker holds one request, or every request
    // would come back skipped.
    const auto deadline = steady_clock::now() + seconds(30);
    while (!fs::exists(taken) && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(taken));
    view.request_thumbnails({});
    // Only the request the worker had taken ran, and it failed; the others came
    // back skipped, which clears their marks.
    ASSERT_TRUE(pump_until(view, [&] { return view.requested().size() == 1; }));
    EXPECT_EQ(view.failures().size(), 1u);
    EXPECT_TRUE(view.requested().contains(view.failures().begin()->first));
    EXPECT_TRUE(view.textures().empty());
    // Shown again, they are asked for again.
    view.request_thumbnails({items[39].path});
    EXPECT_TRUE(view.requested().contains(items[39].path));
}

TEST_F(ViewThumbnails, ReadyForAPathNoLongerShownKeepsItsLength) {
    const LibraryItem item = media(3, false);
    fs::remove(item.path);
    test::make_video(item.path, {.seconds = 1.5});
    GalleryView view(test::ffmpeg_path());
    view.set_items({item});
    view.request_thumbnails({item.path});
    // The worker writes the file, then hands over the result.
    const auto deadline = steady_clock::now() + seconds(30);
    while (!fs::exists(item.thumb) && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    std::this_thread::sleep_for(milliseconds(500));
    view.request_thumbnails({});
    view.poll_thumbnails();
    ASSERT_TRUE(view.durations().contains(item.path));
    EXPECT_NEAR(view.durations().at(item.path), 1.5, 0.05);
    EXPECT_FALSE(view.textures().contains(item.path));
    EXPECT_FALSE(view.requested().contains(item.path));
}

TEST_F(ViewThumbnails, PruningFreesOffScreenTexturesOnlyPastTheMargin) {
    for (const auto& [held, freed] : {std::pair{200, 180}, std::pair{170, 0}}) {
        SCOPED_TRACE(held);
        GalleryView view(kNoPicture);
        std::vector<LibraryItem> items = media_list(held, true);
        view.set_items(items);
        view.request_thumbnails(paths_of(items));
        ASSERT_TRUE(pump_until(
            view, [&] { return view.textures().size() == static_cast<std::size_t>(held); }))
            << view.textures().size() << " textures, " << view.failures().size() << " failures, "
            << view.requested().size() << " requested";
        std::vector<GLuint> names;
        for (const auto& [path, texture] : view.textures()) {
            names.push_back(static_cast<GLuint>(reinterpret_cast<std::intptr_t>(texture.id())));
            EXPECT_EQ(glIsTexture(names.back()), GL_TRUE);
        }
        const std::vector<LibraryItem> shown(items.begin(), items.begin() + 20);
        view.request_thumbnails(paths_of(shown));
        EXPECT_EQ(view.textures().size(), static_cast<std::size_t>(held - freed));
        EXPECT_EQ(view.requested().size(), static_cast<std::size_t>(held - freed));
        const auto live = std::count_if(names.begin(), names.end(),
                                        [](GLuint name) { return glIsTexture(name) == GL_TRUE; });
        EXPECT_EQ(live, held - freed);
        for (const LibraryItem& item : shown) EXPECT_TRUE(view.textures().contains(item.path));
    }
}

TEST_F(ViewThumbnails, WithoutFFmpegEachPathFailsInThreeScansThenNeverAgain) {
    GalleryView view(std::nullopt);
    // Valid thumbnail files are not used without FFmpeg.
    const std::vector<LibraryItem> items = media_list(3, true);
    view.set_items(items);
    for (std::uint32_t scan = 1; scan <= 4; ++scan) {
        SCOPED_TRACE(scan);
        view.request_thumbnails(paths_of(items));
        const std::uint32_t expected = std::min<std::uint32_t>(scan, 3);
        ASSERT_TRUE(pump_until(view, [&] {
            return std::all_of(items.begin(), items.end(), [&](const LibraryItem& item) {
                return failures(view, item.path) == expected;
            });
        }));
        view.set_items(items);
    }
    std::this_thread::sleep_for(milliseconds(300));
    view.poll_thumbnails();
    for (const LibraryItem& item : items) EXPECT_EQ(failures(view, item.path), 3u);
    EXPECT_TRUE(view.textures().empty());
}

TEST_F(ViewThumbnails, DroppedViewsWorkerEnds) {
    const fs::path hanging = dir / "hanging-ffmpeg";
    test::write_script(hanging, "#!/bin/sh\nexec sleep 60\n");
    std::weak_ptr<const void> busy;
    std::weak_ptr<const void> idle;
    {
        GalleryView running(hanging, seconds(1));
        const LibraryItem item = media(4, false);
        running.set_items({item});
        running.request_thumbnails({item.path});
        busy = running.worker_lifetime();
        GalleryView waiting(kNoPicture);
        idle = waiting.worker_lifetime();
        // A moved view hands its worker over; the moved-from one owns none.
        GalleryView moved(std::move(waiting));
        EXPECT_TRUE(waiting.worker_lifetime().expired());
        std::this_thread::sleep_for(milliseconds(200));
    }
    const auto gone = [](const std::weak_ptr<const void>& worker) {
        const auto deadline = steady_clock::now() + seconds(20);
        while (!worker.expired()) {
            if (steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    };
    EXPECT_TRUE(gone(idle));
    // The running one ends after its current FFmpeg run, killed at its limit.
    EXPECT_TRUE(gone(busy));
}

}  // namespace
}  // namespace kestrava
