/*
 * Runs clip exports with shell scripts in place of FFmpeg and checks what is left once the
 * background work ends. The table test gives the result's future to hand_over_clip_save and
 * compares toasts, tones, status text and library_changed for a success, a failed run and a sender
 * that disappears. The other test drops the future and looks at the files instead. Both depend on
 * running_exports, which is shared between tests, so a case has to wait for the count to return to
 * 0 before it ends.
 */
#include "main/background_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/encoders.h"
#include "engine/engine_status.h"
#include "gallery/meta.h"
#include "player/export_state.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "video_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::shared_ptr<Engine> quiet_engine(const test::ScratchDir& scratch) {
    EngineOptions options;
    options.config_path = scratch / "config.json";
    options.exe_dir = scratch / "no-such-folder";
    return new_engine(std::move(options));
}

// Waits until the background finish has told the library and the export has
// lowered its count.
void wait_until_settled() {
    // Gives up after 2000 polls of 10 ms, about 20 seconds, and simply returns; the expectations
    // after the call then report what is missing.
    for (int i = 0; i < 2000 && !(library_changed.load() && running_exports.load() == 0); ++i)
        std::this_thread::sleep_for(10ms);
}

struct Row {
    const char* name;
    std::string fake_ffmpeg;  // empty: the sending end is dropped without an export
    std::vector<std::string> toasts;
    std::vector<bool> tones;
    std::string status;
};

TEST(BackgroundSave, ReportsOnceAndTellsTheLibrary) {
    // A script is called for a `-version` query as well as for the export, whose last argument is
    // the file to write. The success script answers the query without writing anything, then loops
    // over its arguments to find that last one.
    const std::vector<Row> rows = {
        {"success",
         "for a; do last=$a; done\n[ \"$1\" = -version ] && exit 0\necho clip > \"$last\"",
         {"Нарезка сохранена\nОна в «Нарезках»"},
         {},
         ""},
        {"failure",
         "echo boom >&2; exit 1",
         {"Нарезка не сохранена\nboom"},
         {false},
         "Не удалось сохранить нарезку: boom"},
        {"dropped",
         "",
         {"Нарезка не сохранена\nсохранение прервалось"},
         {false},
         "Не удалось сохранить нарезку: сохранение прервалось"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScratchDir scratch;
        auto engine = quiet_engine(scratch);
        test::NotifyCapture notes;
        // Cleared before the save starts: a true left by an earlier test would satisfy half of the
        // wait before this row has done anything.
        library_changed = false;
        ASSERT_EQ(running_exports.load(), 0u);

        ExportJob job;
        // The future has to be taken first, since the promise leaves with the job when it is
        // moved.
        std::future<ExportResult> receiver = job.result_sender.get_future();
        if (row.fake_ffmpeg.empty()) {
            // The local job dies at the closing brace and takes its promise with it unfulfilled,
            // so the receiver becomes ready with a broken promise instead of a result.
            ExportJob dropped = std::move(job);
        } else {
            job.ffmpeg = scratch / "ffmpeg";
            test::write_script(job.ffmpeg, "#!/bin/sh\n" + row.fake_ffmpeg + "\n");
            job.file = scratch / "Replays" / "2025-03" / "replay_2025-03-12_14-05-33.mp4";
            test::write_bytes(job.file, "source");
            job.encoder_args = encoder_args("libx264", 23);
            job.probe.duration = 10;
            start_export_thread(std::move(job));
        }
        hand_over_clip_save(engine, std::move(receiver));
        wait_until_settled();
        EXPECT_TRUE(library_changed.exchange(false));
        EXPECT_EQ(running_exports.load(), 0u);

        std::vector<std::string> texts;
        for (const auto& toast : notes.toasts()) {
            texts.push_back(toast.text);
            EXPECT_EQ(toast.kind, row.status.empty() ? ToastKind::Success : ToastKind::Error);
        }
        EXPECT_EQ(texts, row.toasts);
        EXPECT_EQ(notes.tones(), row.tones);
        if (!row.status.empty()) {
            EXPECT_EQ(status(*engine), row.status);
        }
    }
}

}  // namespace
}  // namespace kestrava

namespace kestrava {
namespace {

// Nobody waits for the result: the export still ends with its clip, its record and
// the count back at 0, and the result is dropped without a word.
TEST(ExportThread, ReceiverGoneStillFinishes) {
    test::ScratchDir scratch;
    test::NotifyCapture notes;
    ExportJob job;
    // The promise keeps its shared state after the temporary future is gone, so the thread can
    // still set a result.
    job.result_sender.get_future();  // dropped at once
    job.ffmpeg = scratch / "ffmpeg";
    test::write_script(job.ffmpeg,
                       "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\n"
                       "for a; do last=$a; done\necho clip > \"$last\"\n");
    job.file = scratch / "Replays" / "2025-03" / "replay_2025-03-12_14-05-33.mp4";
    test::write_bytes(job.file, "source");
    Meta meta;
    meta.game = "Game";
    ASSERT_TRUE(write_meta(job.file, meta));
    job.encoder_args = encoder_args("libx264", 23);
    job.probe.duration = 10;
    start_export_thread(std::move(job));
    for (int i = 0; i < 2000 && running_exports.load() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(running_exports.load(), 0u);
    const fs::path clip = scratch / "Clips" / "2025-03" / "clip_2025-03-12_14-05-33.mp4";
    EXPECT_EQ(test::read_bytes(clip), "clip\n");
    EXPECT_EQ(read_meta(clip).game, "Game");
    EXPECT_TRUE(notes.events().empty());
}

}  // namespace
}  // namespace kestrava
