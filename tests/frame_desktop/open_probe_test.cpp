// Opening a file for the player: the probe runs with the real FFmpeg on its own
// thread and a pass picks up its answer; failures reach the status line and a toast.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "desktop_env.h"
#include "engine/engine_status.h"
#include "main/frame_jobs.h"
#include "support/notify_capture.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Clock;

struct OpenProbe : test::AppFixture {
    test::NotifyCapture notices;

    void with_ffmpeg() { use_engine_with_ffmpeg(); }

    // The first half of the test desktop's mp4: its index is gone.
    fs::path truncated() {
        const fs::path path = scratch / "replay_2026-01-02_03-04-05.mp4";
        const std::string bytes = test::read_bytes(test::shell_desktop().video);
        test::write_bytes(path, std::string_view(bytes).substr(0, bytes.size() / 2));
        return path;
    }

    // Passes every 20 ms until the open is over (at most 60 s); the delay the last
    // pass asked for while waiting.
    std::optional<Clock::duration> poll_until_done() {
        std::optional<Clock::duration> asked;
        for (int i = 0; i < 3000 && app.pending_open; ++i) {
            poll_pending_open(app);
            if (app.pending_open) {
                asked = requested_delay();
                std::this_thread::sleep_for(20ms);
            }
        }
        return asked;
    }
};

TEST_F(OpenProbe, WithoutFFmpegNothingStartsAndTheToastSaysWhy) {
    ASSERT_FALSE(app.engine->ffmpeg);
    open_in_player(app, test::shell_desktop().video, "повтор");
    EXPECT_FALSE(app.pending_open);
    EXPECT_EQ(status(*app.engine), "Не удалось открыть повтор");
    ASSERT_EQ(notices.toasts().size(), 1u);
    EXPECT_EQ(notices.toasts()[0].kind, ToastKind::Error);
    EXPECT_EQ(notices.toasts()[0].text, "Не удалось открыть повтор\nffmpeg не найден");
}

TEST_F(OpenProbe, DamagedFileIsReportedAndTheWaitAsksForPassesEvery30Ms) {
    with_ffmpeg();
    open_in_player(app, truncated(), "нарезку");
    ASSERT_TRUE(app.pending_open);
    EXPECT_EQ(app.pending_open->kind, "нарезку");
    EXPECT_EQ(poll_until_done(), 30ms);
    EXPECT_FALSE(app.pending_open);
    EXPECT_EQ(status(*app.engine), "Не удалось открыть нарезку");
    ASSERT_EQ(notices.toasts().size(), 1u);
    EXPECT_EQ(notices.toasts()[0].text,
              "Не удалось открыть нарезку\nФайл повреждён или недоступен");
}

TEST_F(OpenProbe, SecondOpenDropsTheFirstAnswer) {
    with_ffmpeg();
    open_in_player(app, truncated(), "повтор");
    open_in_player(app, test::shell_desktop().video, "повтор");
    EXPECT_EQ(app.pending_open->path, test::shell_desktop().video);
    poll_until_done();
    std::this_thread::sleep_for(500ms);  // the first probe ends meanwhile, unheard
    poll_pending_open(app);
    EXPECT_EQ(status(*app.engine), "");
    EXPECT_TRUE(notices.toasts().empty());
}

TEST_F(OpenProbe, ProbeThatEndsWithoutAnsweringCountsAsFailed) {
    with_ffmpeg();
    std::future<std::optional<ProbeInfo>> never;
    {
        std::promise<std::optional<ProbeInfo>> dropped;
        never = dropped.get_future();
    }
    app.pending_open = PendingOpen{std::move(never), scratch / "a.mp4", "повтор"};
    poll_pending_open(app);
    EXPECT_FALSE(app.pending_open);
    EXPECT_EQ(status(*app.engine), "Не удалось открыть повтор");
    EXPECT_EQ(requested_delay(), std::nullopt);
}

}  // namespace
}  // namespace kestrava
