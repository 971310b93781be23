// The start-up recovery of recording work folders left by an earlier run.
#include "engine/recovery.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <thread>

#include "gallery/local_stamp.h"
#include "gallery/meta.h"
#include "saves_support.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using test::NotifyCapture;
using test::ScratchDir;

constexpr FileTime kSec = 10'000'000;

TEST(RecoveryStamp, FromTheFolderName) {
    // A fixed time makes the fallback stamp predictable. tm_year counts from 1900 and tm_mon from
    // 0, so 125 and 0 mean January 2025.
    std::tm now{};
    now.tm_year = 125;
    now.tm_mon = 0;
    now.tm_mday = 2;
    now.tm_hour = 3;
    now.tm_min = 4;
    now.tm_sec = 5;
    // A name that starts with a full stamp gives its first 19 characters, and the milliseconds are
    // dropped; other names fall back to `now`. In the last case 18 plain bytes come before a
    // two-byte character, so a cut at byte 19 would fall in its middle.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"2024-03-07_14-05-09_042", "2024-03-07_14-05-09"},
        {"2024-03-07_14-05-09", "2024-03-07_14-05-09"},
        {"old", "2025-01-02_03-04-05"},
        {"2024x03-07_14-05-09_042", "2025-01-02_03-04-05"},
        {"2024-03-07_14-05-0\xD0\xAF", "2025-01-02_03-04-05"},  // cut inside a character
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(folder_stamp(name, now), want) << name;
}

// A work folder of an earlier run holding pieces 000000.ts ... of a real recording.
std::vector<std::string> make_work(const std::filesystem::path& folder, int seconds, int tracks) {
    // The ring is only a source: its folder goes away when the function returns, after the pieces
    // have been copied out.
    ScratchDir ring_dir;
    auto names = test::make_ring(ring_dir / "ring", {false, tracks, seconds, 30}, file_time_now());
    std::filesystem::create_directories(folder);
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Six digits with leading zeros make the order by name the same as the order by number, so
        // 000010 follows 000009.
        pieces.push_back(fmt::format("{:06}.ts", i));
        std::filesystem::copy_file(ring_dir / "ring" / names[i], folder / pieces.back());
    }
    test::write_bytes(folder / "list.txt", "left by a failed join");
    return pieces;
}

TEST(RecoveryRun, JoinsEveryEarlierFolderInNameOrder) {
    ScratchDir dir;
    NotifyCapture n;
    const auto root = dir / "media";
    const auto record = root / ".cache" / "record";
    auto pieces = make_work(record / "2024-03-07_14-05-09_042", 58, 1);
    ASSERT_GE(pieces.size(), 12u);  // 000009 and 000010 among them
    // "old" holds no stamp, so its file gets today's date, and its three tracks let the audio
    // names be checked below.
    make_work(record / "old", 6, 3);
    // A folder without pieces has nothing to join: it must be removed, with no file and no toast
    // for it.
    std::filesystem::create_directories(record / "only-list");
    test::write_bytes(record / "only-list" / "list.txt", "x");
    // Takes the first choice of name, so the recovered file must become _2 and leave this one
    // alone.
    test::write_bytes(root / "Recordings" / "2024-03" / "record_2024-03-07_14-05-09.mp4", "taken");
    // File times come from the coarse clock: a tick apart from the cutoff.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const FileTime cutoff = file_time_now_coarse();
    // Made after the cutoff: a recording of this run.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    make_work(record / "this-run", 6, 1);

    // Called directly and not on a thread of its own, so all its work is done when it returns.
    startup_thread({root, test::ffmpeg_path(), cutoff, 30});

    const auto first = root / "Recordings" / "2024-03" / "record_2024-03-07_14-05-09_2.mp4";
    ASSERT_TRUE(std::filesystem::exists(first));
    EXPECT_NEAR(test::media_facts(first).duration, 58.0, 0.5);
    // Length alone would not reveal pieces joined in the wrong order; decoding the whole file
    // without errors is the stronger check.
    EXPECT_EQ(test::decode_errors(first), "");
    // The recovered file carries no game name, unlike one saved by an ordinary recording.
    EXPECT_EQ(read_meta(first), Meta{});
    const std::string today = local_stamp(file_time_now());
    const auto old = root / "Recordings" / today.substr(0, 7);
    bool found_old = false;
    for (const auto& e : std::filesystem::directory_iterator(old)) {
        // The exact second of the fallback stamp is not known here, so only the day is compared.
        if (!e.path().filename().string().starts_with("record_" + today.substr(0, 10))) continue;
        found_old = true;
        auto facts = test::media_facts(e.path());
        EXPECT_EQ(facts.audio_handlers,
                  (std::vector<std::string>{"Игра и голос", "Игра", "Голос"}));
    }
    EXPECT_TRUE(found_old);
    EXPECT_FALSE(std::filesystem::exists(record / "2024-03-07_14-05-09_042"));
    EXPECT_FALSE(std::filesystem::exists(record / "old"));
    EXPECT_FALSE(std::filesystem::exists(record / "only-list"));
    EXPECT_TRUE(std::filesystem::exists(record / "this-run" / "000000.ts"));
    std::vector<std::string> toasts;
    for (const auto& t : n.toasts()) toasts.push_back(t.text);
    // Exactly two toasts, for the two joined folders; the folder with only a list and the one of
    // this run add none.
    EXPECT_EQ(toasts, (std::vector<std::string>(
                          2, "Прерванная запись восстановлена\nОна в разделе «Записи»")));
    EXPECT_TRUE(n.tones().empty());
}

TEST(RecoveryRun, FailingJoinKeepsTheFolder) {
    ScratchDir dir;
    const auto record = dir / "media" / ".cache" / "record";
    make_work(record / "2024-03-07_14-05-09_042", 6, 1);
    test::write_script(dir / "ffmpeg", "#!/bin/sh\necho 'join refused by test' >&2\nexit 1\n");
    // The cutoff is one second ahead, so the folder made a moment ago counts as left by an earlier
    // run.
    auto results =
        recover_recordings(dir / "ffmpeg", dir / "media", file_time_now_coarse() + kSec, 30);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_EQ(results[0].error(), "join refused by test; куски записи остались в " +
                                      (record / "2024-03-07_14-05-09_042").string());
    EXPECT_TRUE(std::filesystem::exists(record / "2024-03-07_14-05-09_042" / "000000.ts"));
    std::vector<std::filesystem::path> parts;
    // This iterator throws if Recordings does not exist, so the folder itself must be there after
    // the failure, but with neither a companion nor a finished file in it.
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(dir / "media" / "Recordings"))
        if (e.is_regular_file()) parts.push_back(e.path());
    EXPECT_TRUE(parts.empty());
    EXPECT_TRUE(recover_recordings(dir / "ffmpeg", "media", file_time_now() + kSec, 30).empty());
}

TEST(RecoveryRun, WithoutFfmpegOnlyPartialFilesGo) {
    ScratchDir dir;
    NotifyCapture n;
    const auto root = dir / "media";
    make_work(root / ".cache" / "record" / "2024-03-07_14-05-09_042", 6, 1);
    const auto month = root / "Replays" / "2024-03";
    test::write_bytes(month / "old.mp4.part", "x");
    test::write_bytes(month / "new.mp4.part", "x");
    // The two files lie an hour on either side of the cutoff passed below, and only the older one
    // may go. The newer one could belong to a save of this run.
    test::set_mtime(month / "old.mp4.part", file_time_now() - 3600 * kSec);
    test::set_mtime(month / "new.mp4.part", file_time_now() + 3600 * kSec);
    startup_thread({root, std::nullopt, file_time_now_coarse(), 30});
    EXPECT_FALSE(std::filesystem::exists(month / "old.mp4.part"));
    EXPECT_TRUE(std::filesystem::exists(month / "new.mp4.part"));
    // Without a program to join them, the pieces must stay for a later start.
    EXPECT_TRUE(std::filesystem::exists(root / ".cache" / "record" / "2024-03-07_14-05-09_042"));
    EXPECT_TRUE(n.toasts().empty());
}

TEST(RecoveryRun, CreationTimeIsNeverLaterThanNow) {
    ScratchDir dir;
    // File times come from the coarse clock, which can lag the precise one by a tick. A precise
    // time taken here could be later than the folder's, so the lower bound uses the coarse clock
    // and the upper bound the precise one.
    const FileTime before = file_time_now_coarse();
    std::filesystem::create_directory(dir / "f");
    auto made = folder_creation_time(dir / "f");
    ASSERT_TRUE(made);
    EXPECT_GE(*made, before);
    EXPECT_LE(*made, file_time_now());
    EXPECT_FALSE(folder_creation_time(dir / "missing"));
}

}  // namespace
}  // namespace kestrava
