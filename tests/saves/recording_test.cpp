// The ordinary recording over a fake live capture whose ring has segments written
// after the start: the join, the short recording, the second stop, the lost end and
// the start failures.
#include "engine/recording.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/engine_status.h"
#include "engine/join_plans.h"
#include "engine_saves_support.h"
#include "gallery/media_names.h"
#include "gallery/meta.h"
#include "saves_support.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using test::NotifyCapture;
using test::ScratchDir;

// FileTime counts steps of 100 ns, so one second is ten million of them.
constexpr FileTime kSec = 10'000'000;

// Keeps only the texts, in the order shown, so that a test can compare the whole sequence or look
// for one line.
std::vector<std::string> toast_lines(const NotifyCapture& n) {
    std::vector<std::string> out;
    for (const auto& t : n.toasts()) out.push_back(t.text);
    return out;
}

// A live capture whose 24 s ring has segments ending at now-8, -3, +2, +7, +12 s.
struct RecordingRing {
    // Members are destroyed in reverse order, so the engine pointer is released before the folder
    // it works in is removed.
    ScratchDir dir;
    FileTime now = file_time_now();
    std::shared_ptr<Engine> engine;

    RecordingRing() {
        auto names = test::make_ring(dir / "ring", {false, 1, 24, 30}, now);
        // Times from after the encoding, however long it took.
        now = file_time_now();
        for (std::size_t i = 0; i < names.size(); ++i) {
            // With five names the last gets now + 12 s and the first 12 - 4 * 5 = -8 s. Segments
            // dated in the future stand for those a running capture would still write, so no test
            // has to wait for them.
            test::set_mtime(
                dir / "ring" / names[i],
                now + 12 * kSec - static_cast<FileTime>(names.size() - 1 - i) * 5 * kSec);
        }
        engine = test::make_save_engine(dir / "data", test::ffmpeg_path(), dir / "media", 30);
        test::set_live_capture(*engine, dir / "ring", now - 20 * kSec);
    }
    // Valid only while a recording exists, since the optional is read unchecked. The caller gets
    // its own shared pointer and can use the cell after the recording lock is released.
    std::shared_ptr<StopCell> stop() const { return (*engine->recording.lock())->stop; }
    std::vector<std::filesystem::path> work_folders() const {
        std::vector<std::filesystem::path> out;
        // With an error code the iterator of a missing folder is simply empty, so the list is
        // empty before any recording has begun.
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(dir / "media" / ".cache" / "record", ec))
            out.push_back(e.path());
        return out;
    }
};

TEST(RecordingWorkFolder, NameFromStampAndMilliseconds) {
    // The factor 10,000 turns milliseconds into FileTime steps. The last three digits, 042, become
    // the suffix, while the stamp is used just as it is passed in.
    const FileTime t = kUnixEpochFileTime + 1'709'820'309'042 * 10'000;
    EXPECT_EQ(recording_work_folder("/m/.cache", "2024-03-07_14-05-09", t),
              std::filesystem::path("/m/.cache/record/2024-03-07_14-05-09_042"));
    // A time 5 steps before the Unix epoch must give 000 and not a negative number.
    EXPECT_EQ(recording_work_folder("/m/.cache", "s", kUnixEpochFileTime - 5),
              std::filesystem::path("/m/.cache/record/s_000"));
}

TEST(RecordingRun, JoinsThePiecesFromStartToStop) {
    NotifyCapture n;
    RecordingRing r;
    // The same call starts and stops: it starts here because nothing is being recorded.
    toggle_recording(r.engine);
    ASSERT_TRUE(r.engine->recording.lock()->has_value());
    ASSERT_EQ(r.work_folders().size(), 1u);
    const FileTime start = (*r.engine->recording.lock())->start;
    {
        auto cell = r.stop();
        std::lock_guard lock(cell->mutex);
        // Writing the end into the cell gives an exact length of 8 s without waiting for it. The
        // end lies in the segment that ends at +12 s, so three pieces are joined. The block ends
        // before wait_idle, because the mutex must be free for the recorder to read the cell.
        cell->at = start + 8 * kSec;
    }
    ASSERT_TRUE(test::wait_idle(*r.engine));
    const std::string st = status(*r.engine);
    ASSERT_TRUE(st.starts_with("Запись сохранена: ")) << st;
    std::filesystem::path file(st.substr(std::string("Запись сохранена: ").size()));
    EXPECT_TRUE(file.filename().string().starts_with("record_"));
    // There is one folder between Recordings and the file, hence the two parents.
    EXPECT_EQ(file.parent_path().parent_path(), r.dir / "media" / "Recordings");
    EXPECT_NEAR(test::media_facts(file).duration, 8.0, 0.3);
    EXPECT_EQ(read_meta(file).game, "Game");
    EXPECT_EQ(toast_lines(n), (std::vector<std::string>{"Запись началась",
                                                        "Запись сохранена\nДлительность: 0:08"}));
    EXPECT_TRUE(r.work_folders().empty());
    EXPECT_FALSE(recording_elapsed(*r.engine));
}

TEST(RecordingRun, StopHalfASecondInIsTooShort) {
    NotifyCapture n;
    RecordingRing r;
    toggle_recording(r.engine);
    // A stop asked 0.5 s in: the end is 0.4 s after the request.
    {
        auto cell = r.stop();
        std::lock_guard lock(cell->mutex);
        // 9,000,000 steps are 0.9 s, which is below the one second needed for a recording to be
        // kept.
        cell->at = (*r.engine->recording.lock())->start + 9'000'000;
    }
    // A second stop while it is being saved: a warning, the end unchanged.
    const auto elapsed = recording_elapsed(*r.engine);
    toggle_recording(r.engine);
    ASSERT_TRUE(elapsed);
    EXPECT_DOUBLE_EQ(*elapsed, 0.9);
    auto again = recording_elapsed(*r.engine);
    // The save may already be over at this point, and then there is no elapsed time to compare.
    if (again) {
        EXPECT_EQ(*again, *elapsed);
    }
    ASSERT_TRUE(test::wait_idle(*r.engine));
    EXPECT_EQ(status(*r.engine), "Запись не сохранена: запись короче секунды");
    EXPECT_TRUE(r.work_folders().empty());
    const auto lines = toast_lines(n);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Прошлая запись ещё сохраняется\nНовую можно начать после неё");
}

TEST(RecordingRun, FailedLastCopyKeepsWhatWasCopied) {
    NotifyCapture n;
    RecordingRing r;
    toggle_recording(r.engine);
    const FileTime start = (*r.engine->recording.lock())->start;
    auto folders = r.work_folders();
    ASSERT_EQ(folders.size(), 1u);
    // The first pass copies the segments ending at +2 and +7 s; the third piece's
    // name is then taken by a folder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Pieces are numbered from 000000, so 000001.ts is the one that ends at +7 s. The deadline
    // keeps a recorder that copies nothing from hanging the test.
    while (!std::filesystem::exists(folders[0] / "000001.ts") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::create_directory(folders[0] / "000002.ts");
    {
        auto cell = r.stop();
        std::lock_guard lock(cell->mutex);
        // 11 s lies between +7 and +12, so the recording needs the third piece, whose name is now
        // blocked.
        cell->at = start + 11 * kSec;
    }
    ASSERT_TRUE(test::wait_idle(*r.engine));
    const std::string st = status(*r.engine);
    ASSERT_TRUE(st.starts_with("Запись сохранена: ")) << st;
    std::filesystem::path file(st.substr(std::string("Запись сохранена: ").size()));
    // Up to the end of the second piece, written 7 s after "now".
    EXPECT_NEAR(test::media_facts(file).duration, file_time_seconds(start, r.now + 7 * kSec), 0.3);
    const auto lines = toast_lines(n);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Конец записи не сохранён\nНе удалось скопировать последние куски из "
                        "буфера"),
              lines.end());
}

TEST(RecordingStart, NoCaptureAndUnusableWorkFolder) {
    NotifyCapture n;
    RecordingRing r;
    r.engine->capture.set(std::nullopt);
    toggle_recording(r.engine);
    EXPECT_FALSE(r.engine->recording.lock()->has_value());
    // Comparing the whole list also proves that no toast about a start was shown.
    EXPECT_EQ(toast_lines(n),
              (std::vector<std::string>{"Запись не идёт\nОбычную запись начать нельзя"}));

    test::set_live_capture(*r.engine, r.dir / "ring", r.now - 20 * kSec);
    // A plain file where the folder should be makes it impossible to create a work folder below
    // it.
    test::write_bytes(r.dir / "media" / ".cache" / "record", "a file");
    toggle_recording(r.engine);
    EXPECT_FALSE(r.engine->recording.lock()->has_value());
    EXPECT_TRUE(status(*r.engine).starts_with("Не удалось начать запись: папка " +
                                              (r.dir / "media" / ".cache" / "record").string()))
        << status(*r.engine);
}

TEST(RecordingRun, CaptureGoneForGoodSavesWithAWarning) {
    NotifyCapture n;
    RecordingRing r;
    toggle_recording(r.engine);
    // Gives the recorder a moment to run with the capture still present before it is taken away.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.engine->capture.set(std::nullopt);  // ended, and no new one comes
    // Nobody asks for a stop here, so becoming idle means that the recording ended by itself.
    ASSERT_TRUE(test::wait_idle(*r.engine));
    const auto lines = toast_lines(n);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Обычная запись прервана\nЗаписанное сохраняется"),
        lines.end());
    EXPECT_TRUE(status(*r.engine).starts_with("Запись сохранена: ")) << status(*r.engine);
}

}  // namespace
}  // namespace kestrava
