// The application object's library scans: when one starts, how its answer reaches
// the kind views (files trashed meanwhile left out, titles written meanwhile kept),
// and that an answer for a folder that is no longer the media folder is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "library_fixture.h"
#include "main/library_actions.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Clock;
using test::stamp_days_ago;

struct LibraryScans : test::LibraryFixture {};

TEST_F(LibraryScans, FirstPassScansThenEveryThirtySeconds) {
    const fs::path replay = add_file("Replays", "replay_" + stamp_days_ago(1) + ".mp4");
    const fs::path clip = add_file("Clips", "clip_" + stamp_days_ago(2) + ".mp4");
    ASSERT_TRUE(app.rescan) << "a new application object scans in its first pass";
    scan();
    EXPECT_EQ(paths(app.replays), std::vector<fs::path>{replay});
    EXPECT_EQ(paths(app.clips), std::vector<fs::path>{clip});
    EXPECT_TRUE(app.recordings.items().empty());
    EXPECT_FALSE(app.rescan);
    EXPECT_EQ(app.scanned_root, media.string());
    EXPECT_EQ(app.last_scan, now);

    const Settings working = settings();
    struct Step {
        const char* name;
        Clock::duration move;
        bool starts;
    };
    const Step steps[] = {
        {"30 s is not more than 30 s", 30s, false},
        {"a clock that went back", -40s, false},
        {"more than 30 s after the last start", 70s + 1ms, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        now += step.move;
        start_library_scan(app, working, false);
        EXPECT_EQ(app.scan_job.has_value(), step.starts);
    }
    wait_for_scan();
    poll_library_scan(app, working);

    // A rescan asked for starts at once, but never a second scan beside a running one.
    app.rescan = true;
    start_library_scan(app, working, false);
    ASSERT_TRUE(app.scan_job.has_value());
    app.rescan = true;
    const Clock::time_point started = app.scan_started;
    now += 1s;
    start_library_scan(app, working, false);
    EXPECT_EQ(app.scan_started, started);
    EXPECT_TRUE(app.rescan) << "the request waits for the running scan";
    wait_for_scan();
    poll_library_scan(app, working);
    start_library_scan(app, working, false);
    EXPECT_TRUE(app.scan_job.has_value());
    wait_for_scan();
}

TEST_F(LibraryScans, WhileRunningThePassComesBackWithin50ms) {
    // A scan thread that has not answered yet: a promise nobody fulfils.
    std::promise<ScanResult> never;
    app.scan_job = never.get_future();
    schedule.begin_pass();
    poll_library_scan(app, settings());
    EXPECT_TRUE(app.scan_job.has_value());
    EXPECT_EQ(requested_delay(), Clock::duration(50ms));
}

TEST_F(LibraryScans, ScanThreadEndingWithoutAnswerIsDropped) {
    add_file("Replays", "replay_" + stamp_days_ago(1) + ".mp4");
    scan();
    ASSERT_EQ(app.replays.items().size(), 1u);
    {
        std::promise<ScanResult> broken;
        app.scan_job = broken.get_future();
    }
    poll_library_scan(app, settings());
    EXPECT_FALSE(app.scan_job.has_value());
    EXPECT_EQ(app.replays.items().size(), 1u) << "the library keeps its items";
}

TEST_F(LibraryScans, NewMediaFolderEmptiesTheViewsUnlessAFieldIsBeingEdited) {
    add_file("Replays", "replay_" + stamp_days_ago(1) + ".mp4");
    add_file("Recordings", "record_" + stamp_days_ago(1) + ".mp4");
    scan();
    ASSERT_EQ(app.replays.items().size(), 1u);
    const fs::path other = media / "other";
    const fs::path other_replay = other / "Replays" / "replay_2024-03-05_18-05-07.mp4";
    test::write_bytes(other_replay, "x");
    set_out_dir(other);
    const Settings working = settings();

    start_library_scan(app, working, true);
    EXPECT_FALSE(app.scan_job.has_value()) << "the user may be typing the folder";
    EXPECT_EQ(app.replays.items().size(), 1u);
    EXPECT_EQ(app.scanned_root, media.string());

    start_library_scan(app, working, false);
    ASSERT_TRUE(app.scan_job.has_value());
    EXPECT_TRUE(app.replays.items().empty()) << "the old folder's files vanish at once";
    EXPECT_TRUE(app.recordings.items().empty());
    EXPECT_EQ(app.scanned_root, other.string());
    wait_for_scan();
    poll_library_scan(app, working);
    EXPECT_EQ(paths(app.replays), std::vector<fs::path>{other_replay});
}

TEST_F(LibraryScans, AnswerForThePreviousMediaFolderIsDropped) {
    // Old files of folder A, and the automatic cleanup on: were A's answer applied
    // after the user chose B, they would go to the trash.
    const fs::path old =
        add_file("Replays", "replay_" + stamp_days_ago(400) + ".mp4", 1000, std::nullopt, 400);
    {
        auto s = app.engine->settings.lock();
        s->cleanup_on = true;
        s->cleanup_days = 30;
    }
    start_library_scan(app, settings(), false);
    wait_for_scan();

    const fs::path b = media / "b";
    fs::create_directories(b);
    set_out_dir(b);
    poll_library_scan(app, settings());
    EXPECT_FALSE(app.scan_job.has_value());
    EXPECT_TRUE(app.replays.items().empty());
    EXPECT_TRUE(fs::exists(old)) << "no cleanup of a folder that is not the media folder";
    EXPECT_FALSE(last_cleanup_time().has_value());
    EXPECT_TRUE(toast_texts().empty());

    // The next pass scans B, since the root changed.
    start_library_scan(app, settings(), false);
    ASSERT_TRUE(app.scan_job.has_value());
    EXPECT_EQ(app.scanned_root, b.string());
    wait_for_scan();
}

TEST_F(LibraryScans, FilesTrashedDuringTheScanStayOutAndTitlesWrittenDuringItWin) {
    const fs::path trashed = add_file("Replays", "replay_" + stamp_days_ago(1) + ".mp4");
    const fs::path before = add_file("Replays", "replay_" + stamp_days_ago(2) + ".mp4");
    const fs::path renamed = add_file("Clips", "clip_" + stamp_days_ago(3) + ".mp4", 1000,
                                      Meta{"Cave Run", "старое", false});
    const fs::path starred = add_file("Recordings", "record_" + stamp_days_ago(4) + ".mp4");
    now += 1s;
    start_library_scan(app, settings(), false);
    wait_for_scan();
    // After the scan read everything: a move noted after it began, one noted before
    // it began (that file is back, so the scan's word counts), and a title and a star
    // written through the window.
    app.recycled = {{before, app.scan_started - 1s}, {trashed, app.scan_started}};
    set_item_title(app, renamed, "новое");
    toggle_star(app, starred);
    poll_library_scan(app, settings());

    EXPECT_EQ(paths(app.replays), std::vector<fs::path>{before});
    ASSERT_EQ(app.recycled.size(), 1u) << "only moves newer than the scan's start are kept";
    EXPECT_EQ(app.recycled[0].first, trashed);
    ASSERT_EQ(app.clips.items().size(), 1u);
    EXPECT_EQ(app.clips.items()[0].title, "новое");
    EXPECT_EQ(app.clips.items()[0].search, "новое cave run");
    ASSERT_EQ(app.recordings.items().size(), 1u);
    EXPECT_TRUE(app.recordings.items()[0].star);
    EXPECT_TRUE(app.retitled.empty());
}

TEST_F(LibraryScans, RetitledIsNotedOnlyWhileAScanRuns) {
    const fs::path path = add_file("Replays", "replay_" + stamp_days_ago(1) + ".mp4");
    scan();
    set_item_title(app, path, "без скана");
    EXPECT_TRUE(app.retitled.empty());
    EXPECT_EQ(app.replays.items()[0].title, "без скана");
    EXPECT_EQ(read_meta(path).title, "без скана");
}

}  // namespace
}  // namespace kestrava
