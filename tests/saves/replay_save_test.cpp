// Replays through the engine: refusals, a real save from a live ring, the mark moving
// forward and back, stopped rings, failures and the upload hand-off.
#include "engine/replay_save.h"

#include <gtest/gtest.h>

#include "engine/engine_status.h"
#include "engine_saves_support.h"
#include "gallery/local_stamp.h"
#include "gallery/media_names.h"
#include "gallery/meta.h"
#include "saves_support.h"
#include "support/notify_capture.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using test::NotifyCapture;
using test::ScratchDir;

// FileTime counts ticks of 100 ns, so one second is ten million of them.
constexpr FileTime kSec = 10'000'000;

// Flattens the captured toasts to "Kind: text" strings, so that one vector comparison checks kind,
// wording, number and order together. The table is indexed by the numeric value of the toast kind,
// so its order has to follow the enum's.
std::vector<std::string> toast_texts(const NotifyCapture& n) {
    static const char* const kinds[] = {"Success", "Error", "Info", "Warning"};
    std::vector<std::string> out;
    for (const auto& t : n.toasts())
        out.push_back(std::string(kinds[static_cast<int>(t.kind)]) + ": " + t.text);
    return out;
}

// The engine has neither a live capture nor a stopped buffer here, so both requests are refused.
// The status is read straight after the call with no wait, which means a refusal has to be
// complete when request_replay_save returns.
TEST(ReplaySaveRefusal, NothingToSaveKeepsTheCounter) {
    ScratchDir dir;
    NotifyCapture n;
    auto engine = test::make_save_engine(dir / "data", test::ffmpeg_path(), dir / "media", 30);
    // Starting from 2 instead of 0 exposes both a reset and an unpaired increment or decrement on
    // the refusal path.
    engine->saves_in_flight = 2;  // two saves of an earlier ring still running
    request_replay_save(engine, false);
    EXPECT_EQ(status(*engine), "Запись не идёт, сохранять нечего");
    engine->waiting_for.set("game.exe");
    request_replay_save(engine, true);
    EXPECT_EQ(status(*engine), "Запись ждёт game.exe, сохранять нечего");
    EXPECT_EQ(engine->saves_in_flight.load(), 2u);
    // The second request asked for an upload, yet it adds no toast of its own: a refusal ends
    // before the hand-off.
    EXPECT_EQ(toast_texts(n), (std::vector<std::string>{"Warning: Запись не идёт",
                                                        "Warning: Запись ждёт game.exe"}));
    EXPECT_EQ(n.tones(), (std::vector<bool>{false, false}));
}

// A live capture over a 24 s ring (a 4 s segment, then four of 5 s) whose last segment is written 2
// s after "now"; the engine's wall clock stands at now + `later`.
struct LiveRing {
    ScratchDir dir;
    // Read once, before the slow recording in the constructor, so the mtimes, the marks and the
    // engine's clock share one origin however long FFmpeg takes.
    FileTime now = file_time_now();
    // Atomic and shared because the test moves the clock that a save may read from its own thread;
    // the clock function holds its own reference.
    std::shared_ptr<std::atomic<FileTime>> later = std::make_shared<std::atomic<FileTime>>(0);
    std::shared_ptr<Engine> engine;
    std::vector<std::string> names;

    explicit LiveRing(std::optional<std::filesystem::path> ffmpeg = test::ffmpeg_path(),
                      std::uint32_t buffer_secs = 10) {
        // The five files get mtimes at now -18, -13, -8, -3 and +2 s, so the ring already reaches
        // past the moment of the request.
        names = test::make_ring(dir / "ring", {false, 1, 24, 30}, now + 2 * kSec);
        engine = test::make_save_engine(dir / "data", ffmpeg, dir / "media", buffer_secs,
                                        [t = now, l = later] { return t + l->load(); });
        // The capture is dated 14 s back, further than the default 10 s buffer, so the buffer
        // length and not the start of the capture limits the saved span.
        test::set_live_capture(*engine, dir / "ring", now - 14 * kSec);
    }
    // Built from the fixed `now` instead of the current time, so a run that crosses midnight at a
    // month's end still looks in the right folder.
    std::filesystem::path month() const {
        return month_dir(dir / "media" / "Replays", local_stamp(now));
    }
};

TEST(ReplaySaveLive, SavesTheLastBufferAndMovesTheMark) {
    NotifyCapture n;
    LiveRing live;
    request_replay_save(live.engine, false);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    ASSERT_TRUE(std::filesystem::exists(live.month()));
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(live.month()))
        files.push_back(e.path());
    // The listing takes in whatever lies in the folder, so a leftover .part companion would fail
    // this as well.
    ASSERT_EQ(files.size(), 1u);
    const auto& file = files[0];
    EXPECT_TRUE(file.filename().string().starts_with("replay_"));
    EXPECT_EQ(file.extension(), ".mp4");
    // A stream copy cuts at packet borders, so the length is compared with a tolerance.
    EXPECT_NEAR(test::media_facts(file).duration, 10.0, 0.3);
    EXPECT_EQ(read_meta(file).game, "Game");
    EXPECT_EQ(status(*live.engine), "Сохранено: " + file.string());
    EXPECT_EQ(toast_texts(n),
              (std::vector<std::string>{"Success: Повтор сохранён\nДлительность: 0:10"}));
    EXPECT_EQ(n.tones(), (std::vector<bool>{true}));
    // The list file beside the ring is gone.
    for (const auto& e : std::filesystem::directory_iterator(live.dir / "ring"))
        EXPECT_NE(e.path().extension(), ".txt");
    // The lock is a temporary that ends with this statement. Keep it that way: holding it across
    // wait_idle could block the save being waited for.
    const FileTime mark = (*live.engine->capture.lock())->last_save;
    EXPECT_GT(mark, live.now);

    // 0.5 s later: under a second since the mark; the mark stays where it was.
    n.clear();
    // The mark lies past `now`, so at now + 0.5 s less than half a second separates it from the
    // new request.
    live.later->store(5'000'000);
    request_replay_save(live.engine, true);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    EXPECT_EQ(status(*live.engine),
              "Не удалось сохранить: с прошлого сохранения прошло меньше секунды");
    EXPECT_EQ((*live.engine->capture.lock())->last_save, mark);
    // A failed save starts no upload.
    EXPECT_EQ(toast_texts(n),
              (std::vector<std::string>{
                  "Error: Повтор не сохранён\nс прошлого сохранения прошло меньше секунды"}));
}

// The test engine has no connected channel, so the warning toast is the visible trace that the
// upload was started. Its place after the success toast shows the order, and the final status must
// still be that of the save.
TEST(ReplaySaveLive, UploadAfterTheSuccessToastBeforeTheStatus) {
    NotifyCapture n;
    LiveRing live;
    request_replay_save(live.engine, true);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    auto toasts = toast_texts(n);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_TRUE(toasts[0].starts_with("Success: Повтор сохранён"));
    EXPECT_EQ(toasts[1], "Warning: YouTube не подключён\nПодключите канал на странице «Облако»");
    EXPECT_TRUE(status(*live.engine).starts_with("Сохранено: "));
}

TEST(ReplaySaveFailure, FailedJoinGivesTheSpanBackUnlessMovedSince) {
    ScratchDir bin;
    // The script exits before creating any output, and its one stderr line becomes the reason
    // shown in status and toast.
    test::write_script(bin / "ffmpeg", "#!/bin/sh\necho 'join refused by test' >&2\nexit 1\n");
    NotifyCapture n;
    LiveRing live(bin / "ffmpeg");
    const FileTime start_mark = (*live.engine->capture.lock())->last_save;
    request_replay_save(live.engine, true);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    EXPECT_EQ(status(*live.engine), "Не удалось сохранить: join refused by test");
    EXPECT_EQ((*live.engine->capture.lock())->last_save, start_mark);
    EXPECT_EQ(toast_texts(n),
              (std::vector<std::string>{"Error: Повтор не сохранён\njoin refused by test"}));
    EXPECT_EQ(n.tones(), (std::vector<bool>{false}));
    // Only regular files count, as the month folder itself may stay. The message after the check
    // is evaluated only on failure, so front() is not called on an empty vector.
    std::vector<std::filesystem::path> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(live.dir / "media"))
        if (e.is_regular_file()) left.push_back(e.path());
    EXPECT_TRUE(left.empty()) << left.front();

    // A later request moved the mark: the failing save leaves it alone.
    ReplaySnapshot snap{live.dir / "ring",
                        live.engine->settings.get(),
                        "Game",
                        live.engine,
                        live.now - 14 * kSec,
                        start_mark,
                        live.now,
                        false};
    (*live.engine->capture.lock())->last_save = live.now + 5 * kSec;
    // Calling the thread function directly skips the request, which normally does the counting, so
    // the count is set by hand. The call runs on this thread and has to bring it back to 0. The
    // mark at now + 5 s is not the one this save would give back, so it must survive.
    live.engine->saves_in_flight = 1;
    replay_save_thread(snap);
    EXPECT_EQ((*live.engine->capture.lock())->last_save, live.now + 5 * kSec);
    EXPECT_EQ(live.engine->saves_in_flight.load(), 0u);
}

TEST(ReplaySaveStopped, SecondSaveFromAStoppedRingHasNothingNew) {
    NotifyCapture n;
    LiveRing live;
    // With no live capture the request turns to the stopped buffer.
    live.engine->capture.set(std::nullopt);
    Settings old = live.engine->settings.get();
    // The old settings differ from those in force in two ways: the game name must come from them,
    // the output folder must not.
    old.window_exe = "Old.exe";
    old.out_dir = "/nonexistent-old-out";
    live.engine->stopped_buffer.set(StoppedBuffer{live.dir / "ring", old, live.now - 14 * kSec,
                                                  live.now - 14 * kSec, live.now + 2 * kSec});
    request_replay_save(live.engine, false);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    ASSERT_TRUE(status(*live.engine).starts_with("Сохранено: " + (live.dir / "media").string()))
        << status(*live.engine);
    // The path is cut out of the status by the byte length of the prefix; size() and substr both
    // count bytes, so the Cyrillic text does no harm.
    std::filesystem::path file(status(*live.engine).substr(std::string("Сохранено: ").size()));
    // The game of the ring's own capture, not of the settings in force.
    EXPECT_EQ(read_meta(file).game, "Old");
    // The first save moved the stopped buffer's mark, and a stopped ring does not grow, so the
    // reason differs from the "under a second" one of a live ring.
    request_replay_save(live.engine, false);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    EXPECT_EQ(status(*live.engine),
              "Не удалось сохранить: с прошлого сохранения ничего не записано");
}

TEST(ReplaySaveFailure, FolderErrors) {
    NotifyCapture n;
    LiveRing live;
    // A plain file in the way makes creating the folder fail even for root, which a permission
    // change would not. The system's own text varies, so just the prefix is compared.
    test::write_bytes(live.month(), "a file where the month folder goes");
    request_replay_save(live.engine, false);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    EXPECT_TRUE(status(*live.engine)
                    .starts_with("Не удалось сохранить: папка " + live.month().string() + ": "))
        << status(*live.engine);

    // A ring folder that cannot be read.
    test::set_live_capture(*live.engine, live.dir / "gone", live.now - 14 * kSec);
    // The blocking file is still in place, yet the error names the ring: the ring is read before
    // the output folder is made.
    request_replay_save(live.engine, false);
    ASSERT_TRUE(test::wait_idle(*live.engine));
    EXPECT_TRUE(
        status(*live.engine)
            .starts_with("Не удалось сохранить: буфер " + (live.dir / "gone").string() + ": "))
        << status(*live.engine);
}

}  // namespace
}  // namespace kestrava
