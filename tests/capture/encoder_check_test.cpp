// The encoder check with the real FFmpeg of the test machine (no GPU: only libx264
// works) and with scripts standing in for it.
#include "engine/encoder_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture_engine_support.h"
#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "support/notify_capture.h"
#include "support/scratch.h"
#include "x_test_support.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::wait_until;

// Expected when h264_nvenc gives way to libx264. The whole text is compared, so the readable codec
// names are checked too.
constexpr const char* kSwitchToast =
    "Кодек H.264, NVIDIA на этом ПК не работает\nВыбран H.264, процессор";

// Shortens the pause that encoder_check makes once it has published the working encoders and
// before it changes the setting. UserChoiceDuringThePauseWins passes a longer one to act inside
// it.
EngineProbes short_pause(milliseconds pause = milliseconds(200)) {
    EngineProbes probes;
    probes.encoder_recheck_pause = pause;
    return probes;
}

// To the caller every failure looks alike: an encoder without its hardware, an unknown name, a
// missing program and a run past its limit all give false.
TEST(EncoderCheck, ProbeAnswersAndTimeLimit) {
    EXPECT_TRUE(probe_encoder(test::real_ffmpeg(), "libx264"));
    EXPECT_FALSE(probe_encoder(test::real_ffmpeg(), "h264_nvenc"));
    EXPECT_FALSE(probe_encoder(test::real_ffmpeg(), "av1_nvenc")) << "unknown to 5.1";
    EXPECT_FALSE(probe_encoder(test::real_ffmpeg(), "no_such_encoder"));
    EXPECT_FALSE(probe_encoder("/nonexistent/ffmpeg", "libx264"));

    test::ScratchDir scratch;
    // exec replaces the shell with sleep, so the process that the probe started is the one that
    // hangs, with no child behind it.
    const fs::path stuck = test::write_fake_ffmpeg(scratch.path(), "exec sleep 60");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe_encoder(stuck, "libx264", milliseconds(300))) << "a stuck run fails";
    // The limit is 300 ms and the script sleeps 60 s: ending under 5 s proves that the limit cut
    // the run short, with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, seconds(5));
}

// encoder_check is not called here. An engine made with live set runs it by itself in the
// background, so the test waits for the toast as the sign that it has finished.
TEST(EncoderCheck, RealMachine) {
    test::ScratchDir scratch;
    test::NotifyCapture notes;
    EngineOptions options;
    options.config_path = scratch / "config.json";
    // Nothing lies in this folder, so FFmpeg has to be found through path_env.
    options.exe_dir = scratch / "nothing-here";
    options.path_env = test::real_ffmpeg().parent_path().string();
    options.probes = short_pause();
    options.live = true;
    // The sequence is shared by the whole process and earlier tests may have moved it, so the
    // checks below are relative to this value.
    const std::uint64_t first_toast = toast_sequence.load();
    auto engine = new_engine(options);
    ASSERT_EQ(engine->ffmpeg, test::real_ffmpeg());
    ASSERT_EQ(engine->settings.get().codec, "h264_nvenc");

    ASSERT_TRUE(wait_until([&] { return notes.toasts().size() == 1; }, seconds(90)));
    EXPECT_EQ(engine->encoders.get(), std::vector<std::string>{"libx264"});
    EXPECT_EQ(engine->settings.get().codec, "libx264");
    // The switch must reach the config file too, or the next start would load the broken codec
    // again.
    EXPECT_NE(test::read_bytes(options.config_path).find("\"libx264\""), std::string::npos);
    const ToastRequest toast = notes.toasts()[0];
    EXPECT_EQ(toast.kind, ToastKind::Warning);
    EXPECT_EQ(toast.text, kSwitchToast);
    EXPECT_EQ(notes.tones(), std::vector<bool>{false});
    // Leaves time for a second toast, which the counter would then show.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(toast_sequence.load(), first_toast + 1) << "exactly one toast";
    EXPECT_EQ(toast.number, first_toast);
    EXPECT_FALSE(engine->capture.lock()->has_value()) << "no capture to restart";
}

class EncoderCheckCases : public ::testing::Test {
   protected:
    // Keeps the engine in the fixture so that TearDown can stop its capture. Another call replaces
    // it, and TearDown then sees only the last one.
    std::shared_ptr<Engine> engine(const std::string& codec, std::optional<fs::path> ffmpeg,
                                   EngineProbes probes = short_pause()) {
        Settings settings = test::video_only_settings(scratch_ / "media");
        settings.codec = codec;
        engine_ = test::make_engine(scratch_ / "config.json", std::move(ffmpeg), settings, {},
                                    std::move(probes));
        return engine_;
    }
    void TearDown() override {
        if (engine_) stop_capture(*engine_);
    }

    test::ScratchDir scratch_;
    test::NotifyCapture notes_;
    std::shared_ptr<Engine> engine_;
};

TEST_F(EncoderCheckCases, SwitchRestartsAFailedCapture) {
    if (!test::x11_available()) GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
    auto e = engine("h264_nvenc", test::real_ffmpeg());
    restart_capture(*e, false);  // FFmpeg starts and ends at once: no NVIDIA encoder
    // check_capture has no value once FFmpeg has ended, and that same call records the failure.
    ASSERT_TRUE(wait_until([&] { return !check_capture(*e).has_value(); }, seconds(10)));
    EXPECT_TRUE(e->capture_failed);
    // Drops what the crash announced, so the single toast counted at the end is the one about the
    // switch.
    notes_.clear();

    // The thread is over before the checks run, so a capture whose life hung on its starting
    // thread would already be gone.
    std::thread([e] { encoder_check(*e); }).join();
    EXPECT_EQ(e->settings.get().codec, "libx264");
    ASSERT_TRUE(e->capture.lock()->has_value()) << status(*e);
    EXPECT_EQ(e->capture.lock()->value().settings.codec, "libx264");
    EXPECT_TRUE(check_capture(*e).has_value()) << "the capture runs, started from an ended thread";
    ASSERT_EQ(notes_.toasts().size(), 1u);
    EXPECT_EQ(notes_.toasts()[0].text, kSwitchToast);
}

TEST_F(EncoderCheckCases, UnknownNamesAndNoFfmpeg) {
    // A working name outside the usual set is kept and added to the list, and an unknown one
    // appears in the toast as typed. Without FFmpeg the list is present but empty, and the codec
    // stays, since nothing could be tried.
    const struct {
        const char* codec;
        bool with_ffmpeg;
        std::vector<std::string> encoders;
        const char* codec_after;
        const char* toast;
    } cases[] = {
        {"libx264rgb", true, {"libx264", "libx264rgb"}, "libx264rgb", nullptr},
        {"foo",
         true,
         {"libx264"},
         "libx264",
         "Кодек foo на этом ПК не работает\nВыбран H.264, процессор"},
        {"hevc_vaapi", false, {}, "hevc_vaapi", nullptr},
        {"libx264", true, {"libx264"}, "libx264", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        notes_.clear();
        auto e = engine(c.codec, c.with_ffmpeg ? std::optional(test::real_ffmpeg()) : std::nullopt);
        encoder_check(*e);
        EXPECT_EQ(e->encoders.get(), c.encoders);
        EXPECT_EQ(e->settings.get().codec, c.codec_after);
        EXPECT_FALSE(e->capture.lock()->has_value()) << "nothing ran, nothing restarts";
        const auto toasts = notes_.toasts();
        if (c.toast) {
            ASSERT_EQ(toasts.size(), 1u);
            EXPECT_EQ(toasts[0].text, c.toast);
        } else {
            EXPECT_TRUE(toasts.empty());
        }
    }
}

TEST_F(EncoderCheckCases, UserChoiceDuringThePauseWins) {
    auto e = engine("h264_nvenc", test::real_ffmpeg(), short_pause(seconds(4)));
    std::thread check([e] { encoder_check(*e); });
    // The list is published before the pause, so its arrival marks the moment from which a change
    // by the user can overlap the check. Of the 4 s pause, 500 ms are then used up before the
    // edit.
    ASSERT_TRUE(wait_until([&] { return e->encoders.get().has_value(); }, seconds(60)));
    std::this_thread::sleep_for(milliseconds(500));  // the check is in its pause now
    // hevc_nvenc is not in the working list either, yet it must stay: the check replaces only the
    // codec it began with.
    e->settings.lock()->codec = "hevc_nvenc";
    check.join();
    EXPECT_EQ(e->settings.get().codec, "hevc_nvenc");
    EXPECT_EQ(e->encoders.get(), std::vector<std::string>{"libx264"});
    EXPECT_TRUE(notes_.events().empty());
}

}  // namespace
}  // namespace kestrava
