// The media probe: stored FFmpeg 5.1 reports, files made by FFmpeg whose names and
// tags imitate report lines, and a probe that hangs.
#include "player/media_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "gallery/run_with_timeout.h"
#include "saves_support.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using test::ffmpeg_path;
using test::ScratchDir;

// The video line holds 0x31637661 before 1920x1080, and its "0x" looks like the start of a size,
// so taking the first digits around an "x" as the size would go wrong here. The handler name also
// contains the word Video on a line that is no stream.
constexpr std::string_view kMp4Report =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/m/a.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:01:30.50, start: 0.000000, bitrate: 280 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), "
    "1920x1080 [SAR 1:1 DAR 16:9], 46 kb/s, 30 fps, 30 tbr, 15360 tbn (default)\n"
    "    Metadata:\n"
    "      handler_name    : VideoHandler\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp\n"
    "At least one output file must be specified\n";

// This report has CRLF line ends, a Program line between the duration and the stream, and no audio
// stream. A carriage return left on a line must not spoil what is read from it.
constexpr std::string_view kTsReport =
    "Input #0, mpegts, from '/m/v.ts':\r\n"
    "  Duration: 00:00:05.00, start: 1.466667, bitrate: 5000 kb/s\r\n"
    "  Program 1 \r\n"
    "  Stream #0:0[0x100]: Video: h264 (High) ([27][0][0][0] / 0x001B), yuv420p(progressive), "
    "1280x720 [SAR 1:1 DAR 16:9], 30 fps, 30 tbr, 90k tbn\r\n"
    "At least one output file must be specified\r\n";

// Builds the smallest report with the parts under test: a header, a duration line, one video line
// and `audio` sound lines. Each sound line repeats the index 0:1, so the audio counts expected
// below come from the number of lines and not from distinct indexes.
std::string report_with(std::string_view duration, std::string_view video, int audio) {
    std::string r = "Input #0, mov,mp4, from '/m/x.mp4':\n";
    r += "  Duration: ";
    r += duration;
    r += "\n  Stream #0:0: Video: ";
    r += video;
    r += "\n";
    for (int i = 0; i < audio; ++i) r += "  Stream #0:1: Audio: aac, 48000 Hz, stereo\n";
    return r;
}

TEST(MediaProbeReport, StoredReports) {
    // The second argument is the same path that the header line quotes; the two have to agree, as
    // HeaderEchoIsNotRead relies on it.
    auto mp4 = parse_probe_report(kMp4Report, "/m/a.mp4");
    ASSERT_TRUE(mp4);
    // The order is duration, width, height, has_audio, split_tracks. 00:01:30.50 is 90 + 0.5 =
    // 90.5 seconds, and one audio stream sets has_audio but not split_tracks.
    EXPECT_EQ(*mp4, (ProbeInfo{90.5, 1920, 1080, true, false}));
    auto ts = parse_probe_report(kTsReport, "/m/v.ts");
    ASSERT_TRUE(ts);
    EXPECT_EQ(*ts, (ProbeInfo{5.0, 1280, 720, false, false}));
}

TEST(MediaProbeReport, VideoLinesAndAudioCounts) {
    struct Case {
        std::string_view duration;
        std::string_view video;
        int audio;
        std::optional<ProbeInfo> want;
    };
    // One or two audio lines leave split_tracks false and three set it. A size with a zero side, a
    // minus sign, a missing side or a third factor is passed over and the next candidate is tried:
    // 1280x720x2 alone gives none, but with 800x600 after it gives 800x600. Leading plus signs are
    // accepted. 18446744073709551616 is 2^64, one more than 64 bits can hold, and must be refused
    // rather than wrap round. A duration of N/A makes the whole report none, even with a good
    // video line.
    const Case cases[] = {
        {"00:00:05.00, start: 0.000000, bitrate: 5000 kb/s", "h264, 640x480", 0,
         ProbeInfo{5.0, 640, 480, false, false}},
        {"00:00:05.00,", "h264, 640x480", 1, ProbeInfo{5.0, 640, 480, true, false}},
        {"00:00:05.00,", "h264, 640x480", 2, ProbeInfo{5.0, 640, 480, true, false}},
        {"00:00:05.00,", "h264, 640x480", 3, ProbeInfo{5.0, 640, 480, true, true}},
        {"N/A, start: 0.000000", "h264, 640x480", 1, std::nullopt},
        {"00:00:05.00,", "rawvideo (0x0 / 0x0), 0x0, 640x480", 0, std::nullopt},
        {"00:00:05.00,", "rawvideo, +1280x+720", 0, ProbeInfo{5.0, 1280, 720, false, false}},
        {"00:00:05.00,", "rawvideo, 1280x720x2", 0, std::nullopt},
        {"00:00:05.00,", "rawvideo, 1280x720x2, 800x600", 0,
         ProbeInfo{5.0, 800, 600, false, false}},
        {"00:00:05.00,", "rawvideo, +x720, -1x5, 18446744073709551616x2", 0, std::nullopt},
        {"01:02:03.5,", "h264, 2x2", 0, ProbeInfo{3723.5, 2, 2, false, false}},
    };
    for (const auto& c : cases) {
        // The path matches the one fixed in report_with's header. The whole optional is compared,
        // so a none where a value is wanted fails as clearly as a wrong field.
        auto got = parse_probe_report(report_with(c.duration, c.video, c.audio), "/m/x.mp4");
        EXPECT_EQ(got, c.want) << c.duration << " | " << c.video << " | " << c.audio;
    }
}

TEST(MediaProbeReport, ParseDuration) {
    // The marker counts only at the start of a line after blanks: a tag line such as "comment :
    // Duration: 10", or a continuation line that starts with a colon, is skipped and the later
    // line wins. A space must follow the colon. Both h:m:s and bare seconds are read, so
    // 01:02:03.5 is 3600 + 120 + 3.5 = 3723.5. The literal with byte escapes is split in two
    // because a hex escape takes in every hex digit after it and would swallow the leading 00 of
    // the time.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {"  Duration: 00:01:30.50, start: 0.0", 90.5},
        {"Duration: 01:02:03.5", 3723.5},
        {"Duration: 42.0", 42.0},
        {"Duration:00:00:05.00, start", std::nullopt},
        {"  Duration: N/A, start: 0.000000, bitrate: N/A", std::nullopt},
        {"no report at all", std::nullopt},
        {"  Duration: \xC2\xA0"
         "00:00:05.00\xE2\x80\x83, start",
         5.0},
        {"  comment : Duration: 10\n  Duration: 00:01:00.00, start", 60.0},
        {"                    : Duration: 10\n  Duration: 00:00:03.00,", 3.0},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_duration(text), want) << text;
}

TEST(MediaProbeReport, HeaderEchoIsNotRead) {
    // The file name itself looks like a report line.
    const std::string name = "/m/x\n  Duration: 3.mp4";
    std::string report = "Input #0, mov, from '" + name + "':\n" +
                         "  Duration: 00:00:07.00, start: 0.0\n"
                         "  Stream #0:0: Video: h264, 320x240\n";
    auto info = parse_probe_report(report, name);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->duration, 7.0);
}

// A small file made by FFmpeg, with the given name, title tag and audio tracks.
std::filesystem::path make_file(const ScratchDir& dir, std::string_view name,
                                std::string_view title, int audio, int seconds) {
    std::filesystem::path out = dir / name;
    Command c;
    c.program = ffmpeg_path();
    // The error log level keeps stderr empty on a good run, which the check after the run depends
    // on. The video source is input 0, so the sound inputs added next are numbered from 1.
    c.args = {"-hide_banner", "-loglevel", "error", "-y",
              "-f",           "lavfi",     "-i",    "testsrc2=size=320x240:rate=10"};
    for (int i = 0; i < audio; ++i)
        c.args.insert(c.args.end(), {"-f", "lavfi", "-i", "sine=sample_rate=8000"});
    c.args.insert(c.args.end(), {"-map", "0:v"});
    // Sound track i comes from input i + 1, since input 0 is the picture; three tracks map inputs
    // 1, 2 and 3.
    for (int i = 0; i < audio; ++i) c.args.insert(c.args.end(), {"-map", std::to_string(i + 1)});
    // The test sources have no end of their own, so -t is what stops the encoding. The comment tag
    // has line breaks followed by a false duration of 1 s and a false audio stream, and every file
    // made here carries it.
    c.args.insert(c.args.end(),
                  {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                   "aac", "-metadata", "title=" + std::string(title), "-metadata",
                   "comment=line one\nDuration: 00:00:01.00, start: 0\nStream #0:9: "
                   "Audio: fake",
                   "-f", "mp4", out.string()});
    auto r = run_with_timeout(std::move(c), std::chrono::seconds(60));
    // This is an EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns a path.
    EXPECT_TRUE(r && r->err.empty()) << (r ? r->err : "no run");
    return out;
}

TEST(MediaProbeFiles, NamesAndTagsThatLookLikeReportLines) {
    ScratchDir dir;
    struct Case {
        std::string_view name, title;
        int audio;
        ProbeInfo want;
    };
    // The real length of 4 s differs from every false one: 3 in a file name, 10 in a title and 1
    // in the shared comment tag. A wrong source therefore shows up in the number itself.
    const Case cases[] = {
        {"x: Duration: 3.mp4", "plain", 1, {4.0, 320, 240, true, false}},
        {"tagged.mp4", "Duration: 10", 0, {4.0, 320, 240, false, false}},
        {"audio title.mp4", "Audio: Audio: Audio:", 1, {4.0, 320, 240, true, false}},
        {"three.mp4", "Video: 99x99", 3, {4.0, 320, 240, true, true}},
    };
    for (const auto& c : cases) {
        auto file = make_file(dir, c.name, c.title, c.audio, 4);
        auto info = probe_media(ffmpeg_path(), file);
        ASSERT_TRUE(info) << c.name;
        // Sound is coded in whole frames, so the stored length may differ a little from 4 s.
        EXPECT_NEAR(info->duration, c.want.duration, 0.1) << c.name;
        EXPECT_EQ(info->width, c.want.width) << c.name;
        EXPECT_EQ(info->height, c.want.height) << c.name;
        EXPECT_EQ(info->has_audio, c.want.has_audio) << c.name;
        EXPECT_EQ(info->split_tracks, c.want.split_tracks) << c.name;
    }
}

TEST(MediaProbeFiles, NotMediaAndSoundOnlyGiveNone) {
    ScratchDir dir;
    test::write_bytes(dir / "notes.mp4", "not a video");
    // Three different failures give the same none: a file that is not media, a file that does not
    // exist, and a program that cannot be started.
    EXPECT_FALSE(probe_media(ffmpeg_path(), dir / "notes.mp4"));
    EXPECT_FALSE(probe_media(ffmpeg_path(), dir / "missing.mp4"));
    EXPECT_FALSE(probe_media(dir / "no-ffmpeg", dir / "notes.mp4"));
    Command c;
    c.program = ffmpeg_path();
    c.args = {"-hide_banner", "-loglevel", "error", "-f", "lavfi",
              "-i",           "sine",      "-t",    "1",  (dir / "sound.m4a").string()};
    ASSERT_TRUE(run_with_timeout(std::move(c), std::chrono::seconds(60)));
    // A file with sound but no picture has a duration and still gives none, because a result needs
    // a video size.
    EXPECT_FALSE(probe_media(ffmpeg_path(), dir / "sound.m4a"));
}

TEST(MediaProbeThread, SendsOnceAndSurvivesAGoneReceiver) {
    ScratchDir dir;
    auto file = make_file(dir, "a.mp4", "t", 1, 2);
    std::promise<std::optional<ProbeInfo>> p;
    auto f = p.get_future();
    // A promise can only be moved, and the thread becomes its owner; the test keeps just the
    // future.
    std::thread t(probe_thread, std::move(p), ffmpeg_path(), file);
    // A zero wait only asks whether the result is there, so this polls every 10 ms instead of
    // blocking. The loop has no limit of its own and relies on the one inside the probe.
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The value can be taken from a future only once, so it is kept in a local before the checks.
    auto got = f.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 320u);
    t.join();
    {
        // The promise still owns the shared state after its future is gone, so sending remains
        // legal. An exception leaving the thread would end the whole test program, which makes a
        // plain join enough of a check.
        std::promise<std::optional<ProbeInfo>> dropped;
        (void)dropped.get_future();  // the receiver is gone at once
        std::thread t2(probe_thread, std::move(dropped), ffmpeg_path(), file);
        t2.join();
    }
}

TEST(MediaProbeHang, HangingFfmpegGivesNoneJustAfterTheLimit) {
    ScratchDir dir;
    // exec turns the shell into the sleeping process itself, so stopping the started process
    // leaves no child behind that could hold its output open.
    test::write_script(dir / "ffmpeg", "#!/bin/sh\nexec sleep 120\n");
    auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe_media(dir / "ffmpeg", dir / "x.mp4"));
    auto took = std::chrono::steady_clock::now() - begun;
    // The lower bound proves that the probe really waited, and the upper one that it was cut off
    // long before the script's own 120 s. The steady clock is not moved by changes to the system
    // time.
    EXPECT_GE(took, std::chrono::seconds(29));
    EXPECT_LT(took, std::chrono::seconds(45));
}

}  // namespace
}  // namespace kestrava
