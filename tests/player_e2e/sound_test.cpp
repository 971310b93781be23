// What reaches the default sink while a file plays: which track at which level,
// the master gain and mute, a muted range, and picture and sound in step.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "demo_session.h"

namespace kestrava::test {
namespace {

using namespace std::chrono_literals;

class PlayerSound : public PlayerScenario {
   protected:
    // Plays bars.mp4 with the extra options for 4 s and gives what the sink
    // played, mixed to mono.
    std::vector<float> play_bars(const std::string& name, std::vector<std::string> options,
                                 DemoLog* log = nullptr) {
        MonitorRecorder recorder(kSink, 2, env.scratch / (name + ".raw"), true);
        EXPECT_TRUE(recorder.wait_started(env.pulse));
        std::vector<std::string> args{media("bars.mp4").string(), "--play", "--quit-after", "4"};
        args.insert(args.end(), options.begin(), options.end());
        const DemoLog played = run_demo(env.scratch / name, args);
        if (log != nullptr) *log = played;
        recorder.stop();
        return read_mono(recorder.file());
    }
};

// A level that counts as present, and one that counts as absent (as in the
// capture tests).
constexpr double kPresent = -35;
constexpr double kAbsent = -45;

TEST_F(PlayerSound, TracksVolumesAndMasterGain) {
    struct Case {
        std::string name;
        std::vector<std::string> options;
        bool tone440, tone660, tone880;
    };
    const std::vector<Case> cases = {
        {"stored_mix", {}, true, false, false},
        {"game_half", {"--volumes", "0.5:1"}, false, true, true},
        {"game_off", {"--volumes", "0:1"}, false, false, true},
        {"game_double", {"--volumes", "2:0"}, false, true, false},
        {"game_only", {"--volumes", "1:0"}, false, true, false},
        {"master_half", {"--master", "0.5"}, true, false, false},
    };
    std::map<std::string, std::map<int, double>> levels;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> mono = play_bars(c.name, c.options);
        for (const auto& [frequency, present] :
             {std::pair{440, c.tone440}, std::pair{660, c.tone660}, std::pair{880, c.tone880}}) {
            const double level = level_while_sounding(mono, frequency);
            levels[c.name][frequency] = level;
            if (present) {
                EXPECT_GT(level, kPresent) << frequency << " Hz";
            } else {
                EXPECT_LT(level, kAbsent) << frequency << " Hz";
            }
        }
    }
    EXPECT_NEAR(levels["game_only"][660] - levels["game_half"][660], 6.0, 1.0);
    EXPECT_NEAR(levels["stored_mix"][440] - levels["master_half"][440], 6.0, 1.0);
}

TEST_F(PlayerSound, MasterMuteSilencesWhilePictureGoesOn) {
    DemoLog log;
    const std::vector<float> mono = play_bars("muted", {"--master", "mute"}, &log);
    float peak = 0;
    for (const float s : mono) peak = std::max(peak, std::fabs(s));
    EXPECT_LT(peak, 1e-4);
    EXPECT_GE(log.frames.size(), 30u);
}

TEST_F(PlayerSound, MutedRangeIsSilentInMediaTime) {
    MonitorRecorder recorder(kSink, 2, env.scratch / "mute.raw", true);
    ASSERT_TRUE(recorder.wait_started(env.pulse));
    const DemoLog log =
        run_demo(env.scratch / "mute", {media("bars.mp4").string(), "--seek", "3", "--mute", "5:7",
                                        "--play", "--quit-after", "14"});
    recorder.stop();
    // The first sound is media time 3.0; the mute is 2 s to 4 s after it. A slow
    // start on a loaded machine still leaves several seconds of sound after it. A
    // busy machine can also starve the output for a moment: such short gaps (and
    // the delay they add) are not the mute, which is 2 s long and would sit 3 s
    // later if it were counted in the window's time.
    std::vector<SoundSpan> sounds;
    std::string spans;
    for (const SoundSpan& s : detect_sounds(recorder)) {
        spans += fmt::format(" {:.3f}-{:.3f}", s.start, s.end);
        if (!sounds.empty() && s.start - sounds.back().end < 0.5) {
            sounds.back().end = s.end;
        } else {
            sounds.push_back(s);
        }
    }
    std::string states;
    for (const StateLine& st : log.states) {
        states += fmt::format(" {:.2f}:{:.2f}{}", st.t, st.time, st.playing ? "" : "(paused)");
    }
    ASSERT_GE(sounds.size(), 2u) << "sound spans:" << spans << "\nplayer states:" << states;
    const double start = sounds[0].start;
    EXPECT_NEAR(sounds[0].end - start, 2.0, 0.25) << "sound spans:" << spans;
    EXPECT_NEAR(sounds[1].start - start, 4.0, 0.25) << "sound spans:" << spans;
}

class PlayerSync : public PlayerSound {};

TEST_F(PlayerSync, FlashesAndBeepsInStep) {
    struct Case {
        const char* file;
        double seek;
        double seconds;
        double expected;    // sound after picture in the file itself
        std::size_t pairs;  // flashes met by their beeps, at least
    };
    // late_audio's sound starts 0.5 s late; holes.ts has 200 KB zeroed at 40 %
    // (about 12 s), and the beeps after the hole must still meet their flashes. The
    // picture needs a while to come back after the hole, and a loaded machine may
    // show a 50 ms flash in no frame, so fewer flashes count there.
    const Case cases[] = {
        {"flash_beep.mp4", 0, 20, 0.0, 10},
        {"late_audio.mp4", 0, 20, 0.5, 10},
        {"holes.ts", 9.5, 12, 0.0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto folder = env.scratch / c.file;
        DemoProcess demo(
            folder, {media(c.file).string(), "--seek", fmt::format("{}", c.seek), "--toggle-at",
                     "2", "--quit-after", fmt::format("{}", c.seconds + 5)});
        ASSERT_TRUE(demo.wait_first_frame()) << demo.output();
        ASSERT_TRUE(wait_until([&] { return demo.log().window_centre.has_value(); }));
        std::this_thread::sleep_for(500ms);
        const auto [x, y] = *demo.log().window_centre;
        SyncRecorder recorder(folder, x, y, c.seconds);
        ASSERT_TRUE(recorder.wait());
        const auto flashes = recorder.flashes();
        const auto beeps = recorder.beeps();
        const auto offsets = sync_offsets(flashes, beeps, c.expected);
        ASSERT_GE(offsets.size(), c.pairs)
            << flashes.size() << " flashes, " << beeps.size() << " beeps";
        std::vector<double> magnitudes;
        for (const double o : offsets) magnitudes.push_back(std::fabs(o));
        std::printf("%s: median |sound - picture| %.0f ms (signed %+.0f ms) over %zu beeps\n",
                    c.file, median(magnitudes) * 1000, median(offsets) * 1000, magnitudes.size());
        EXPECT_LE(median(magnitudes), 0.100) << ::testing::PrintToString(offsets);
        // The last beeps (after the hole of holes.ts) on their own.
        const std::vector<double> last(magnitudes.end() - 4, magnitudes.end());
        EXPECT_LE(median(last), 0.100);
        EXPECT_TRUE(demo.wait_exit(60s));
    }
}

}  // namespace
}  // namespace kestrava::test
