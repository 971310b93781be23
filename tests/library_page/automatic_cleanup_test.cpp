// The automatic cleanup after an applied scan: once an hour, old unstarred files of
// the kinds switched on go to the desktop's trash, except files the YouTube side
// keeps and clips cut lately from old replays; the toast counts what went.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "gallery/day_number.h"
#include "library_fixture.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Clock;
using test::stamp_days_ago;

struct AutomaticCleanup : test::LibraryFixture {
    // Turns the main switch on in every case; the three flags then choose the kinds. The settings
    // are changed under their lock, which `s` holds until the call returns, so call this before
    // scan().
    void cleanup_settings(std::uint32_t days, bool replays, bool clips, bool recordings) {
        auto s = app.engine->settings.lock();
        s->cleanup_on = true;
        s->cleanup_days = days;
        s->cleanup_replays = replays;
        s->cleanup_cuts = clips;
        s->cleanup_records = recordings;
    }
};

TEST(CleanupHour, RunsOncePerHourOfWholeSecondsAndNeverOnABackwardsClock) {
    // The time of the last cleanup lives outside the fixture, so it is cleared here and again at
    // the end to keep tests independent of their order.
    reset_last_cleanup();
    const SteadyTime t0 = SteadyTime{} + 10000s;
    struct Step {
        const char* name;
        bool on;
        SteadyTime at;
        bool runs;
    };
    // The steps share one state and must run in this order. 3599.9 s counts as 3599 whole seconds
    // and is refused. Refused claims do not move the start of the hour, so the step at 3600 s is
    // still measured from t0 and succeeds.
    const Step steps[] = {
        {"switched off", false, t0, false},
        {"the first one", true, t0, true},
        {"3599.9 s later", true, t0 + 3599s + 900ms, false},
        {"a clock that went back", true, t0 - 1s, false},
        {"3600 s later", true, t0 + 3600s, true},
        {"off an hour later", false, t0 + 7200s, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(claim_cleanup_hour(step.on, step.at), step.runs);
    }
    // The last step was refused while switched off, so the recorded time is still that of the step
    // before it.
    EXPECT_EQ(last_cleanup_time(), t0 + 3600s);
    reset_last_cleanup();
}

TEST_F(AutomaticCleanup, MovesOldFilesOfTheKindsSwitchedOnAndSaysHowMany) {
    // The final argument is the age of the last write in days; here it agrees with the stamp in
    // the name.
    const fs::path old_replay =
        add_file("Replays", "replay_" + stamp_days_ago(40) + ".mp4", 1000, std::nullopt, 40);
    // Exactly at the limit of 30 days: only files strictly older are moved, so this one stays.
    const fs::path month_old =
        add_file("Replays", "replay_" + stamp_days_ago(30) + ".mp4", 1000, std::nullopt, 30);
    // Older than the replay that goes, so the star alone keeps it.
    const fs::path starred =
        add_file("Replays", "replay_" + stamp_days_ago(41) + ".mp4", 1000, Meta{"", "", true}, 41);
    // Cut today from a 45-day-old replay: its name carries the old stamp.
    const fs::path fresh_clip = add_file("Clips", "clip_" + stamp_days_ago(45) + ".mp4");
    const fs::path old_clip =
        add_file("Clips", "clip_" + stamp_days_ago(46) + ".mp4", 1000, std::nullopt, 46);
    // Well past the limit, but its kind is switched off below.
    const fs::path old_recording =
        add_file("Recordings", "record_" + stamp_days_ago(50) + ".mp4", 1000, std::nullopt, 50);
    cleanup_settings(30, true, true, false);
    scan();

    EXPECT_FALSE(fs::exists(old_replay));
    EXPECT_TRUE(in_trash(old_replay));
    EXPECT_FALSE(fs::exists(old_clip));
    for (const fs::path& kept : {month_old, starred, fresh_clip, old_recording}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    // One toast covers all kinds: the old replay and the old clip make 2.
    EXPECT_EQ(toast_texts(), std::vector<std::string>{
                                 "Старые файлы в Корзине: 2\nСтарше 30 дн., кроме избранных и "
                                 "загруженных"});
    EXPECT_EQ(paths(app.replays), (std::vector<fs::path>{month_old, starred}))
        << "moved files leave the views at once";
    EXPECT_EQ(paths(app.clips), std::vector<fs::path>{fresh_clip});
    EXPECT_TRUE(app.rescan);

    // Within the hour nothing runs, however old the files.
    const fs::path later =
        add_file("Replays", "replay_" + stamp_days_ago(60) + ".mp4", 1000, std::nullopt, 60);
    // Cleared before the scan that must do nothing, so the single toast expected at the end also
    // shows that this scan raised none.
    notes.clear();
    now += 3599s;
    scan();
    EXPECT_TRUE(fs::exists(later));
    // Brings the clock to exactly 3600 s after the first cleanup, the earliest moment at which the
    // next may run.
    now += 1s;
    app.rescan = true;
    scan();
    EXPECT_FALSE(fs::exists(later));
    EXPECT_EQ(toast_texts().size(), 1u);
}

TEST_F(AutomaticCleanup, DayLimitsAtTheEdges) {
    struct Case {
        const char* name;
        std::uint32_t setting;
        std::vector<int> ages;    // of the files, in days (name and last write)
        std::vector<bool> moved;  // per file
        std::string toast;        // "" for none
    };
    // With the limit raised from 0 to 1, a file of age 1 is not older than the limit and stays,
    // while age 2 goes. 4294967295 would become -1 if narrowed to a signed 32-bit number, and then
    // every age would exceed it; the 5000-day-old file guards against that.
    const Case cases[] = {
        {"0 counts as 1",
         0,
         {1, 2},
         {false, true},
         "Старые файлы в Корзине: 1\nСтарше 1 дн., кроме избранных и загруженных"},
        {"the largest value is not any age", 4294967295u, {0, 3, 5000}, {false, false, false}, ""},
    };
    // Counts on across the cases, so no two files share an hour field.
    int offset = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test clock does not advance between cases. Without this reset the second case would
        // be refused as within the hour, and would pass without its limit being tried.
        reset_last_cleanup();
        notes.clear();
        cleanup_settings(c.setting, true, false, false);
        std::vector<fs::path> files;
        for (int age : c.ages) {
            // Distinct names per case: the trash keeps them all.
            const std::string stamp = stamp_days_ago(age);
            // Replaces the two hour digits of the stamp: with offset 3, "2024-03-05_18-02-07"
            // becomes "2024-03-05_03-02-07". The date is kept, so the age read from the name is
            // unchanged.
            const std::string name = "replay_" + stamp.substr(0, 11) +
                                     fmt::format("{:02}", offset++) + stamp.substr(13) + ".mp4";
            files.push_back(add_file("Replays", name, 1000, std::nullopt, age));
        }
        app.rescan = true;
        scan();
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(!fs::exists(files[i]), c.moved[i]) << files[i];
        }
        EXPECT_EQ(toast_texts(),
                  c.toast.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.toast});
        // Leaves the next case only its own files; removing one that has already gone to the trash
        // is not an error.
        for (const fs::path& file : files) fs::remove(file);
    }
}

TEST_F(AutomaticCleanup, TargetsLeaveOutWhatThePredicateKeeps) {
    const fs::path a =
        add_file("Replays", "replay_" + stamp_days_ago(40) + ".mp4", 1000, std::nullopt, 40);
    const fs::path b =
        add_file("Replays", "replay_" + stamp_days_ago(41) + ".mp4", 1000, std::nullopt, 41);
    const fs::path c =
        add_file("Recordings", "record_" + stamp_days_ago(42) + ".mp4", 1000, std::nullopt, 42);
    app.rescan = true;
    scan();  // cleanup is off
    // A local copy, so the app's own settings stay as they were. Only the kind flags are set: the
    // collector returns targets although the main switch is off, so checking that switch is up to
    // its caller.
    Settings s = settings();
    s.cleanup_replays = true;
    s.cleanup_records = true;
    // All three files are past 30 days, so the predicate alone drops `b`. The result lists replays
    // before recordings.
    const auto targets =
        collect_cleanup_targets(app.replays, app.clips, app.recordings, s, 30, today_day_number(),
                                [&](const fs::path& path) { return path == b; });
    EXPECT_EQ(targets, (std::vector<fs::path>{a, c}));
    EXPECT_FALSE(app.is_uploaded_or_uploading(a)) << "no YouTube link yet";
    EXPECT_FALSE(app.lookup_upload_for_item(a).has_value());
}

TEST_F(AutomaticCleanup, NothingMovedNoToast) {
    add_file("Replays", "replay_" + stamp_days_ago(3) + ".mp4");
    // Every kind is on, so only the age of 3 days keeps the file.
    cleanup_settings(30, true, true, true);
    scan();
    EXPECT_TRUE(toast_texts().empty());
    EXPECT_TRUE(last_cleanup_time().has_value()) << "the hour counts even when nothing moved";
}

}  // namespace
}  // namespace kestrava
