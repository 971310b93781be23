// The status block over the real engine: a capture with libx264 on the test display
// and the sound of its default sink (the private PulseAudio's null sink), its states
// and the block's buttons.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture_lifecycle.h"
#include "engine/engine_status.h"
#include "engine/recording.h"
#include "engine/replay_save.h"
#include "sidebar_fixture.h"
#include "support/notify_capture.h"
#include "theme/palette.h"
#include "theme_ui/widget_checks.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Drives the sidebar's status block over an engine that runs a real FFmpeg, so the tests compare
// what is drawn with what the engine did. The fixture builds an engine in the scratch folder for
// each test, and its TearDown stops the capture and lets background work end before the base goes
// down. Tests change the state by calling the engine or by clicking, then call settle() before
// they look items up, because labels are found in drawn frames. Slow results are polled with
// wait_for, which only returns false at its limit, so the caller has to assert on it.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // done() is asked before the clock, so it runs at least once even with a limit of 0, and a
        // result that arrives during the last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
}

// Searches all levels, since replays lie one folder below the root that is passed in. A missing
// folder gives an empty list: the iterator would throw on it, while the caller's check of the
// count gives a readable failure.
std::vector<fs::path> media_files(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> found;
    if (!fs::exists(folder)) return found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.starts_with(prefix) && name.ends_with(".mp4")) {
            found.push_back(e.path());
        }
    }
    return found;
}

struct StatusOverEngine : test::SidebarFixture {
    test::NotifyCapture notes;  // toasts and tones stay in the test

    // The base goes first because scratch and app are used below. GoogleTest runs TearDown even
    // when this skips or fails half way, which is why TearDown tests app.engine before using it.
    void SetUp() override {
        SidebarFixture::SetUp();
        const char* display = getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no DISPLAY: start scripts/test-env.sh";
        }
        EngineOptions options;
        options.config_path = scratch / "config.json";
        options.exe_dir = scratch / "none";
        const char* path = getenv("PATH");
        // getenv gives null for an unset variable, which must not be turned into a string; an
        // unset PATH becomes an empty one.
        options.path_env = path != nullptr ? path : "";
        app.engine = new_engine(std::move(options));
        ASSERT_TRUE(app.engine->ffmpeg.has_value()) << "FFmpeg on PATH";
        {
            // The lock is held just for this block. libx264 encodes in software, so no graphics
            // card is needed, and the empty window_exe makes the capture start at once instead of
            // waiting for a program.
            auto s = app.engine->settings.lock();
            s->out_dir = (scratch / "media").string();
            s->codec = "libx264";
            s->fps = 30;
            s->buffer_secs = 30;
            s->system_audio = true;
            s->mic_mode = MicMode::Off;
            s->window_exe.clear();
        }
        app.save_replay = [](const std::shared_ptr<Engine>& e) { request_replay_save(e, false); };
    }
    void TearDown() override {
        if (app.engine) {
            stop_capture(*app.engine);
            // EXPECT and not ASSERT: if the work does not end within 60 s, the base's TearDown
            // still has to run.
            EXPECT_TRUE(wait_for([&] { return !is_busy(*app.engine); }, seconds(60)));
        }
        SidebarFixture::TearDown();
    }

    // The check does not poll, so restart_capture must have the capture running by the time it
    // returns.
    void start() {
        restart_capture(*app.engine, false);
        ASSERT_TRUE(running_settings(*app.engine)) << status(*app.engine);
    }
    fs::path media() const { return scratch / "media"; }

    // The pixel of the state dot, left of the state text.
    Color dot_colour(const std::string& state_text) const {
        const LoggedItem* text = driver.find_item(state_text);
        if (text == nullptr) return {};
        // Samples 11 pixels left of the text's left edge at half its height: a label starting at x
        // = 40 is read at x = 29. A change of the dot's place or size in the layout has to be
        // followed here.
        return driver.drawn().colour_at(ImVec2(text->min.x - 11, text->centre().y));
    }
    bool shown(const std::string& label) const { return driver.find_item(label) != nullptr; }
    // False for a disabled item and for an absent one alike, so a test that means "there but
    // disabled" has to ask shown() too.
    bool enabled(const std::string& label) const {
        const LoggedItem* i = driver.find_item(label);
        return i != nullptr && i->enabled;
    }
};

TEST_F(StatusOverEngine, StatesOfTheBlock) {
    // What one state must show. The text serves three times: it names the failing row, finds the
    // label and locates the dot beside it.
    struct Expect {
        std::string text;
        bool pulses;
        Color dot;  // the state's colour at full brightness
        bool power;
        bool start_button;
        bool save_row;
        bool save_enabled;
        std::string record;
        bool record_enabled;
    };
    const auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.text);
        settle();
        const LoggedItem* label = driver.find_item(e.text);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->kind, WidgetKind::Text);
        if (e.pulses) {
            // Over the block's fill the dot's brightness f shows in its red and green.
            const Color fill = theme_color(4);
            // Takes the channel in which the state's colour lies farther from the fill, so the
            // divisor is as large as it can be and rounding matters least. With a fill of 20 and a
            // full value of 235, a seen 149 gives 129 / 215 = 0.6.
            const bool by_red = std::abs(e.dot.r - fill.r) > std::abs(e.dot.g - fill.g);
            const auto brightness = [&](Color seen) {
                return by_red ? (seen.r - fill.r) / double(e.dot.r - fill.r)
                              : (seen.g - fill.g) / double(e.dot.g - fill.g);
            };
            // Both start outside the range of a brightness, so the first sample replaces them.
            double lowest = 2, highest = -1;
            // Twelve steps of 0.09 s cover about 1.1 s of the driver's time, enough to see the
            // brightness move.
            for (int i = 0; i < 12; ++i) {
                driver.advance(0.09f);
                frame();
                const double f = brightness(dot_colour(e.text));
                lowest = std::min(lowest, f);
                highest = std::max(highest, f);
                // A pulsing dot needs the next pass soon, so each frame has to ask for it again.
                EXPECT_EQ(requested(), milliseconds(50));
            }
            // The dot's alpha goes down to 140 of 255, about 0.549; the bounds leave a little room
            // for rounding.
            EXPECT_GE(lowest, 0.54);
            EXPECT_LE(highest, 1.01);
            EXPECT_GT(highest - lowest, 0.15) << "it pulses";
        } else {
            EXPECT_TRUE(test::near_colour(dot_colour(e.text), e.dot));
            // A still dot must not keep the window repainting: either no pass is asked for or a
            // later one.
            const auto asked = requested();
            EXPECT_TRUE(!asked || *asked > milliseconds(50));
        }
        // Power and the start button exclude each other in the rows below: a stopped block offers
        // the start, a running or waiting one the power button.
        EXPECT_EQ(shown("Power"), e.power);
        EXPECT_TRUE(shown("Monitor"));
        EXPECT_TRUE(driver.find_item("Monitor")->enabled);  // "Что записывать" opens the picker
        EXPECT_EQ(shown("Запустить"), e.start_button);
        EXPECT_EQ(shown("Сохранить повтор"), e.save_row);
        EXPECT_EQ(enabled("Сохранить повтор"), e.save_enabled);
        ASSERT_TRUE(shown(e.record));
        EXPECT_EQ(enabled(e.record), e.record_enabled);
    };

    check({"Остановлено", false, theme_color(12), false, true, false, false, "Записать", false});

    start();
    check({"Работает", true, {76, 183, 130, 255}, true, false, true, true, "Записать", true});

    toggle_recording(app.engine);
    // The toggle returns before the recording has begun, so the elapsed time is polled until it
    // has a value.
    ASSERT_TRUE(wait_for([&] { return recording_elapsed(*app.engine).has_value(); }));
    check({"Запись", true, {235, 87, 87, 255}, true, false, true, true, "Остановить", true});
    // Beside the state: the recording's time, in light red.
    bool clock = false;
    for (const auto& t : driver.drawn().texts()) {
        // "0:0" fits 0:00 to 0:09, so this has to be reached within ten seconds of the recording's
        // start. The colour tells the clock from other texts.
        clock = clock || (t.colour == Color{255, 143, 143, 255} && t.utf8.starts_with("0:0"));
    }
    EXPECT_TRUE(clock);
    toggle_recording(app.engine);
    // The recording has to be finished before the capture under it is restarted.
    ASSERT_TRUE(wait_for([&] { return !is_busy(*app.engine); }, seconds(60)));

    // No window belongs to this program, so the restart ends in waiting. The temporary lock is
    // released at the end of the statement, before restart_capture needs the settings.
    app.engine->settings.lock()->window_exe = "nothere.exe";
    restart_capture(*app.engine, false);
    ASSERT_EQ(app.engine->waiting_for.get(), "nothere.exe");
    check({"Ждёт игру", false, {242, 201, 76, 255}, true, false, true, false, "Записать", false});

    stop_capture(*app.engine);
    check({"Остановлено", false, theme_color(12), false, true, false, false, "Записать", false});
}

TEST_F(StatusOverEngine, SaveReplayButtonSavesAReplay) {
    start();
    // Gives the buffer three seconds of material, so that there is something to save.
    ASSERT_TRUE(wait_for([&] { return buffer_fill(*app.engine)->seconds >= 3; }));
    settle();
    click("Сохранить повтор");
    ASSERT_TRUE(wait_for([&] { return !is_busy(*app.engine); }, seconds(60)));
    const auto replays = media_files(media() / "Replays", "replay_");
    ASSERT_EQ(replays.size(), 1u) << status(*app.engine);
    // Two parents up from the file must be Replays, which means exactly one folder in between.
    EXPECT_EQ(replays[0].parent_path().parent_path(), media() / "Replays") << "a month folder";
}

TEST_F(StatusOverEngine, RecordThenStopGivesARecording) {
    start();
    settle();
    click("Записать");
    // Before the recording begins there is no elapsed time, and value_or counts that as 0.
    ASSERT_TRUE(wait_for([&] { return recording_elapsed(*app.engine).value_or(0) >= 3; }));
    settle();
    EXPECT_EQ(requested(), milliseconds(50));
    click("Остановить");
    ASSERT_TRUE(wait_for([&] { return !is_busy(*app.engine); }, seconds(60)));
    EXPECT_EQ(media_files(media() / "Recordings", "record_").size(), 1u) << status(*app.engine);
}

TEST_F(StatusOverEngine, PowerStopsAndStartStartsAgain) {
    start();
    // A copy of the handle, taken before the click, so the pid can still be asked for once the
    // capture is gone.
    const auto first = (*app.engine->capture.lock())->child;
    settle();
    click("Power");
    EXPECT_FALSE(running_settings(*app.engine));
    EXPECT_TRUE(app.engine->stopped_by_user);
    // An ended process keeps its /proc entry until its parent has waited for it, so a missing
    // entry means ended and collected. Nothing polls here: the click itself must see this through.
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(first->pid()))) << "FFmpeg ended";
    settle();
    click("Запустить");
    ASSERT_TRUE(running_settings(*app.engine)) << status(*app.engine);
    const auto second = (*app.engine->capture.lock())->child;
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "a new FFmpeg";
    EXPECT_TRUE(fs::exists(fs::path("/proc") / std::to_string(second->pid())));
    EXPECT_FALSE(app.engine->stopped_by_user);

    // The power button also ends the wait for a program.
    app.engine->settings.lock()->window_exe = "nothere.exe";
    restart_capture(*app.engine, false);
    settle();
    click("Power");
    EXPECT_EQ(app.engine->waiting_for.get(), "");
    settle();
    EXPECT_TRUE(shown("Запустить"));
}

TEST_F(StatusOverEngine, StoppedRingOffersStartAndSaveTogether) {
    start();
    ASSERT_TRUE(wait_for([&] { return buffer_fill(*app.engine)->seconds >= 3; }));
    // FFmpeg ends on its own: its ring stays saveable; then the user stops.
    (*app.engine->capture.lock())->child->kill();
    // check_capture is called again and again until it reports that the killed FFmpeg no longer
    // runs.
    ASSERT_TRUE(wait_for([&] { return !check_capture(*app.engine); }));
    stop_capture(*app.engine);
    // StatesOfTheBlock expects no save row in a stopped block; what is left in the ring brings it
    // back beside the start button.
    ASSERT_TRUE(stopped_buffer_saveable(*app.engine));
    settle();
    EXPECT_TRUE(shown("Запустить"));
    EXPECT_TRUE(enabled("Сохранить повтор"));
    EXPECT_TRUE(shown("Записать"));
    EXPECT_FALSE(enabled("Записать"));
}

}  // namespace
}  // namespace kestrava
