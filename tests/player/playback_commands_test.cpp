// The decode size, where runs start, and the FFmpeg argument lists of the
// picture, the sound and the waveform; each built list also runs once through
// the real FFmpeg on a small three-track file.
#include "player/playback_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media_fixtures.h"

namespace kestrava {
namespace {

using Args = std::vector<std::string>;

// The blank in the name checks that a path stays one argument and gets no quotes.
const std::filesystem::path kFile = "/m/a b.mp4";
constexpr double kDuration = 20.0;

TEST(DecodeSize, ScaleTable) {
    struct Case {
        std::uint64_t w, h;
        DecodeSize want;
    };
    // Pictures are scaled down to at most 1280 wide and 4096 high, never up, and the height
    // becomes even and at least 2: 1366x768 gives 719.6 lines and so 718. A picture too tall after
    // that loses width as well, 1281x190000 ending at 27x4096, with 1 as the least width.
    // 1280x4097 keeps its width, as the even height already fits. The UINT64_MAX rows would go
    // wrong if the scaling overflowed 64 bits.
    const Case cases[] = {
        {1920, 1080, {1280, 720}},
        {1366, 768, {1280, 718}},
        {1080, 1920, {1080, 1920}},
        {640, 1, {640, 2}},
        {1281, 721, {1280, 720}},
        {301, 201, {301, 200}},
        {1281, 190000, {27, 4096}},
        {1, 8192, {1, 4096}},
        {1, 4097, {1, 4096}},
        {1280, 4096, {1280, 4096}},
        {1280, 4097, {1280, 4096}},
        {3840, 2160, {1280, 720}},
        {4, 4, {4, 4}},
        {UINT64_MAX, UINT64_MAX, {1280, 1280}},
        {2, UINT64_MAX, {1, 4096}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_size(c.w, c.h), c.want) << c.w << "x" << c.h;
    }
}

TEST(PlanRun, StartsAndFallback) {
    const std::vector<EditRange> cut{{10, 15}};
    // Ends after the 20 s file, so the jump to the cut's end has to stop at the duration.
    const std::vector<EditRange> cut_past_end{{10, 25}};
    struct Case {
        const char* name;
        double position;
        std::uint8_t step;
        bool playing;
        std::span<const EditRange> cuts;
        RunStart want;
    };
    // The result holds the position, the step and the start text. A position in a cut moves to the
    // cut's end. The text stays at least 0.1 s before the file's end, 19.95 giving "19.900", while
    // the position is kept. Step 1 asks a paused picture to start one second earlier, 3.2 giving
    // "2.200", and comes back as 2; step 2 starts at the position again. Playing resets the step
    // to 0.
    const Case cases[] = {
        {"paused at 12", 12, 0, false, {}, {12, 0, "12.000"}},
        {"inside a cut", 12, 0, false, cut, {15, 0, "15.000"}},
        {"at a cut's start", 10, 0, true, cut, {15, 0, "15.000"}},
        {"at a cut's end", 15, 0, true, cut, {15, 0, "15.000"}},
        {"cut past the end", 12, 0, false, cut_past_end, {20, 0, "19.900"}},
        {"just before the end", 19.95, 0, false, {}, {19.95, 0, "19.900"}},
        {"playing at the end", 20, 0, true, {}, {20, 0, "19.900"}},
        {"fallback requested", 3.2, 1, false, {}, {3.2, 2, "2.200"}},
        {"fallback used", 3.2, 2, false, {}, {3.2, 2, "3.200"}},
        {"fallback near the start", 0.4, 1, false, {}, {0.4, 2, "0.000"}},
        {"playing clears the fallback", 3.2, 1, true, {}, {3.2, 0, "3.200"}},
        {"playing clears a used fallback", 3.2, 2, true, {}, {3.2, 0, "3.200"}},
        {"at zero", 0, 0, true, {}, {0, 0, "0.000"}},
        {"rounded", 12.3456, 0, false, {}, {12.3456, 0, "12.346"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_run(c.position, c.step, c.playing, kDuration, c.cuts), c.want) << c.name;
    }
    // A file shorter than the end margin still starts at 0.
    EXPECT_EQ(plan_run(0.05, 0, false, 0.05, {}).start_text, "0.000");
}

TEST(PlaybackNumbers, Texts) {
    struct Case {
        double speed;
        const char* fps;
        const char* tempo;
    };
    // The rate is 30 divided by the speed, but not above 30: 1.5 gives 20, while 0.5 stays at 30.
    // At speed 8, 3.75 pictures per second of film still make 30 per second of watching.
    const Case cases[] = {
        {0.5, "30", "0.5"}, {0.75, "30", "0.75"}, {1, "30", "1"},   {1.5, "20", "1.5"},
        {2, "15", "2"},     {4, "7.5", "4"},      {8, "3.75", "8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortest_number(picture_fps(c.speed)), c.fps) << c.speed;
        EXPECT_EQ(shortest_number(c.speed), c.tempo) << c.speed;
    }
    EXPECT_EQ(start_text(12.5), "12.500");
    EXPECT_EQ(start_text(0.0), "0.000");
    // Rounding to milliseconds carries over into the whole seconds.
    EXPECT_EQ(start_text(7199.9996), "7200.000");
    EXPECT_EQ(shortest_number(0.1), "0.1");
}

// Takes the start text from plan_run, so a position near the end would be held back here too. The
// source height goes in unscaled beside the decode size, because the hardware choice depends on
// it.
PictureCommand picture(double position, std::uint64_t w, std::uint64_t h, double speed,
                       bool playing) {
    return {plan_run(position, 0, playing, kDuration, {}).start_text,
            kFile,
            h,
            decode_size(w, h),
            speed,
            playing};
}

TEST(PictureArgs, Golden) {
    // Paused, the list asks for a single frame; playing, it has no frame limit and FFmpeg runs on
    // to the end of the file.
    EXPECT_EQ(picture_args(picture(12, 1920, 1080, 1.0, false)),
              (Args{"-hide_banner", "-loglevel", "error", "-hwaccel", "none", "-ss", "12.000", "-i",
                    "/m/a b.mp4", "-an", "-vf", "fps=30,scale=1280:720", "-frames:v", "1", "-f",
                    "rawvideo", "-pix_fmt", "rgba", "-"}));
    EXPECT_EQ(picture_args(picture(12, 3840, 2160, 8.0, true)),
              (Args{"-hide_banner", "-loglevel", "error", "-hwaccel", "auto", "-ss", "12.000", "-i",
                    "/m/a b.mp4", "-an", "-vf", "fps=3.75,scale=1280:720", "-f", "rawvideo",
                    "-pix_fmt", "rgba", "-"}));
    struct Case {
        double speed;
        const char* filter;
    };
    const Case cases[] = {{1.5, "fps=20,scale=1280:720"},
                          {0.5, "fps=30,scale=1280:720"},
                          {4, "fps=7.5,scale=1280:720"}};
    for (const Case& c : cases) {
        // Index 11 is the value after -vf, and index 4 below is the value after -hwaccel; a new
        // option near the front moves both.
        EXPECT_EQ(picture_args(picture(12, 1920, 1080, c.speed, true)).at(11), c.filter);
    }
    // The picture height alone decides on hardware decoding.
    EXPECT_EQ(picture_args(picture(0, 1080, 1920, 1, true)).at(4), "auto");
    // One line more than the 1080 of the first list, which decodes with "none", is enough for
    // "auto".
    EXPECT_EQ(picture_args(picture(0, 1920, 1081, 1, true)).at(4), "auto");
}

SoundCommand sound(float game, float voice, bool split, double speed, std::uint32_t rate) {
    return {"12.000", kFile, split, game, voice, speed, rate};
}

TEST(SoundArgs, Golden) {
    const Args head{"-hide_banner", "-loglevel", "error", "-ss", "12.000", "-i", "/m/a b.mp4"};
    // Sets the part that varies between the fixed head and the raw output options, so a case
    // spells out just its maps and filters.
    const auto with = [&](Args middle, const char* rate) {
        Args all = head;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), {"-f", "f32le", "-ac", "2", "-ar", rate, "-"});
        return all;
    };
    // first_pts=0 fills a late start with silence and async=1 evens out gaps in the timestamps, so
    // the sound keeps its place in time.
    const Args single{"-map", "0:a:0", "-af", "aresample=async=1:first_pts=0,atempo=1"};
    struct Case {
        const char* name;
        SoundCommand command;
        Args want;
    };
    // The mix of tracks 1 and 2 is built when the tracks are split and a volume differs from 1. In
    // the other cases track 0 is taken as it is, and a changed volume on a one-track file leaves
    // no trace in the list.
    const Case cases[] = {
        {"single", sound(1, 1, false, 1, 48000), with(single, "48000")},
        {"three tracks at full volume", sound(1, 1, true, 1, 48000), with(single, "48000")},
        {"one track, volume changed", sound(0.5f, 1, false, 1, 48000), with(single, "48000")},
        {"other rate", sound(1, 1, false, 1, 44100), with(single, "44100")},
        {"mixed", sound(0.5f, 1, true, 0.75, 48000),
         with({"-filter_complex",
               "[0:a:1]volume=0.5,aformat=channel_layouts=stereo[mg];[0:a:2]volume=1,pan=stereo|"
               "c0=c0|c1=c0[mv];[mg][mv]amix=inputs=2:normalize=0,aresample=async=1:first_pts=0,"
               "atempo=0.75[a]",
               "-map", "[a]"},
              "48000")},
        {"float volume text", sound(1.3f, 0, true, 8, 48000),
         with({"-filter_complex",
               "[0:a:1]volume=1.3,aformat=channel_layouts=stereo[mg];[0:a:2]volume=0,pan=stereo|"
               "c0=c0|c1=c0[mv];[mg][mv]amix=inputs=2:normalize=0,aresample=async=1:first_pts=0,"
               "atempo=8[a]",
               "-map", "[a]"},
              "48000")},
    };
    for (const Case& c : cases) EXPECT_EQ(sound_args(c.command), c.want) << c.name;
}

TEST(WaveformArgs, Golden) {
    EXPECT_EQ(waveform_args(kFile), (Args{"-v", "error", "-i", "/m/a b.mp4", "-map", "0:a:0", "-ac",
                                          "1", "-ar", "8000", "-f", "s16le", "-"}));
}

// Each kind of built list, run once by FFmpeg on the three-track file (3 s, 64×36 at
// 30 fps, sound at 48 kHz) from 1 s in: it ends well and gives the bytes expected.
TEST(BuiltArgs, RunWithFfmpeg) {
    const std::filesystem::path file = test::three_track_file();
    const DecodeSize size = decode_size(64, 36);
    // 64x36 is within the limits and stays as it is, so one RGBA frame has 64 * 36 * 4 = 9216
    // bytes.
    const std::uint64_t frame = size.width * size.height * 4;
    const std::string start = plan_run(1.0, 0, true, 3.0, {}).start_text;
    // What is left of the 3 s file after the start at 1 s.
    const double seconds = 2.0;

    struct Picture {
        double speed;
        bool playing;
        std::uint64_t probe_height;
        double frames;
    };
    // The last row claims 2160 lines for the small file, so that "-hwaccel auto" gets a real run
    // too. It expects 2 * 3.75 = 7.5 frames, which the tolerance of one lets come out as 7 or 8.
    const Picture pictures[] = {
        {1, false, 36, 1}, {1, true, 36, seconds * 30}, {8, true, 2160, seconds * 3.75}};
    for (const Picture& p : pictures) {
        const auto run = test::run_counting(
            picture_args({start, file, p.probe_height, size, p.speed, p.playing}));
        EXPECT_TRUE(run.status.success()) << p.speed;
        // A rest would mean a frame that was cut off or has another size than decode_size gave.
        EXPECT_EQ(run.bytes % frame, 0u) << p.speed;
        EXPECT_NEAR(static_cast<double>(run.bytes / frame), p.frames, p.playing ? 1.0 : 0.0)
            << p.speed;
    }

    struct Sound {
        SoundCommand command;
        double frames;
    };
    // Length follows speed and rate: 2 s at speed 0.75 and 44100 Hz make 2 / 0.75 * 44100 = 117600
    // frames. The first row has both volumes at 1 and so takes track 0, while the second runs the
    // mix.
    const Sound sounds[] = {
        {{start, file, true, 1, 1, 1.0, 48000}, seconds * 48000},
        {{start, file, true, 0.5f, 1, 0.75, 44100}, seconds / 0.75 * 44100},
        {{start, file, false, 1, 1, 2.0, 48000}, seconds / 2 * 48000},
    };
    for (const Sound& s : sounds) {
        const auto run = test::run_counting(sound_args(s.command));
        EXPECT_TRUE(run.status.success()) << s.command.speed;
        // One stereo frame is two 32-bit floats, 8 bytes.
        EXPECT_EQ(run.bytes % 8, 0u);
        // atempo works on overlapping windows, so its output length is near the computed one but
        // not exact.
        EXPECT_NEAR(static_cast<double>(run.bytes / 8), s.frames, s.frames * 0.02)
            << s.command.speed;
    }

    const auto waveform = test::run_counting(waveform_args(file));
    EXPECT_TRUE(waveform.status.success());
    // The waveform covers the whole 3 s in 16-bit mono, 48000 bytes; the 160 allowed either way
    // are 10 ms.
    EXPECT_NEAR(static_cast<double>(waveform.bytes), 3.0 * 8000 * 2, 160.0);
}

}  // namespace
}  // namespace kestrava
