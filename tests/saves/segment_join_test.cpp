// Join plans, the join run's failure texts, and real FFmpeg joins of synthetic rings.
#include "engine/segment_join.h"

#include <gtest/gtest.h>

#include "engine/output_names.h"
#include "engine/ring_segments.h"
#include "saves_support.h"
#include "support/scratch.h"

namespace kestrava {
namespace {

using test::ScratchDir;

// The whole vector is compared because position carries meaning to FFmpeg: -itsoffset must stand
// before -i to act on the input, -to after it to limit the output. The negative offset moves the
// wanted moment to zero, so -to can be the plain duration.
TEST(RingJoinPlan, TransportStreamGoldenArgs) {
    ConcatRequest r;
    r.folder = "/r";
    r.names = {"seg0007.ts", "seg0008.ts"};
    r.start_offset = 0.0;
    r.duration = 30.5;
    r.list_path = "/r/replay_x.txt";
    auto plan = plan_concat(r);
    EXPECT_EQ(plan.args, (std::vector<std::string>{
                             "-hide_banner", "-loglevel", "error", "-y", "-itsoffset", "-0.000",
                             "-i", "concatf:/r/replay_x.txt", "-map", "0", "-c", "copy", "-to",
                             "30.500", "-movflags", "+faststart", "-f", "mp4"}));
    // One name per line for the concatf protocol, with no line break after the last.
    EXPECT_EQ(plan.list_text, "seg0007.ts\nseg0008.ts");
    // The minus sign belongs to the format, not to the value: 0.0 gave "-0.000" above and 2.48
    // gives "-2.480".
    r.start_offset = 2.48;
    r.three_tracks = true;
    plan = plan_concat(r);
    EXPECT_EQ(plan.args[5], "-2.480");
    // The track options sit between the 14 leading arguments and the 4 closing ones. They mark the
    // first audio track as default, clear the other two and name all three.
    EXPECT_EQ(std::vector<std::string>(plan.args.begin() + 14, plan.args.end() - 4),
              (std::vector<std::string>{
                  "-disposition:a:0", "default", "-disposition:a:1", "0", "-disposition:a:2", "0",
                  "-metadata:s:a:0", "handler_name=Игра и голос", "-metadata:s:a:1",
                  "handler_name=Игра", "-metadata:s:a:2", "handler_name=Голос"}));
}

// Here the end of the clip comes from the outpoint in the list, so neither the start offset nor
// the duration appears among the arguments. Video timestamps are rebuilt from the frame number,
// because every segment starts its own from zero: at 60 fps each frame is 90000/60 = 1500 ticks
// long.
TEST(RingJoinPlan, MatroskaGoldenArgsAndOutpoint) {
    ConcatRequest r;
    r.folder = "/r";
    r.names = {"seg0001.mkv", "seg0002.mkv"};
    r.start_offset = 3.0;  // not used by this kind
    r.duration = 9.0;
    r.outpoint = 1.25;
    r.fps = 60;
    r.list_path = "/r/l.txt";
    auto plan = plan_concat(r);
    EXPECT_EQ(plan.args, (std::vector<std::string>{"-hide_banner",
                                                   "-loglevel",
                                                   "error",
                                                   "-y",
                                                   "-f",
                                                   "concat",
                                                   "-safe",
                                                   "0",
                                                   "-i",
                                                   "/r/l.txt",
                                                   "-map",
                                                   "0",
                                                   "-c",
                                                   "copy",
                                                   "-bsf:v",
                                                   "setts=ts=round(N*90000/60):time_base=1/90000",
                                                   "-avoid_negative_ts",
                                                   "make_zero",
                                                   "-movflags",
                                                   "+faststart",
                                                   "-f",
                                                   "mp4"}));
    // An outpoint applies to the file named before it, so it has to be the last line.
    EXPECT_EQ(plan.list_text, "file 'seg0001.mkv'\nfile 'seg0002.mkv'\noutpoint 1.250\n");
    // Without an outpoint the last segment is used whole.
    r.outpoint.reset();
    EXPECT_EQ(plan_concat(r).list_text, "file 'seg0001.mkv'\nfile 'seg0002.mkv'\n");
    // Extensions are compared with their dot.
    EXPECT_TRUE(is_ts_run(std::vector<std::string>{".ts"}));
    EXPECT_FALSE(is_ts_run(std::vector<std::string>{"ts"}));
}

TEST(RingJoinPlan, ListWriteFailureIsTheSystemText) {
    ScratchDir dir;
    // Opening a directory for writing fails even for root, with error 21 on Linux.
    std::filesystem::create_directory(dir / "list.txt");
    Command c;
    c.program = "/bin/true";
    ConcatRequest r;
    r.folder = dir.path();
    r.names = {"a.ts"};
    r.list_path = dir / "list.txt";
    auto written = concat_command(c, r);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("os error 21"), std::string::npos) << written.error();
    // The arguments are added only after the list is written, so a failed call leaves the command
    // as it was.
    EXPECT_TRUE(c.args.empty());
}

// Runs a shell script as FFmpeg would be run.
FfmpegOutcome run_script(const ScratchDir& dir, std::string_view body) {
    test::write_script(dir / "fake", body);
    Command c;
    c.program = dir / "fake";
    // This command does not go through concat_command, so stderr is piped here for its tail to be
    // read.
    c.err = Stdio::Pipe;
    return run_ffmpeg(c);
}

// The exit decides first: a zero status is a success whatever was printed. Otherwise the last line
// of stderr is the reason, without its line ending, and the general text stands in only when
// nothing was printed at all.
TEST(RingJoinFailure, Texts) {
    ScratchDir dir;
    // The fourth case ends with an empty line and so gives "", not the general text. Byte 0xFF is
    // not valid UTF-8 and becomes the replacement character. A killed process has no exit code but
    // follows the same rules.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"#!/bin/sh\nprintf 'first\\nsecond\\r\\n' >&2\nexit 1\n", "second"},
        {"#!/bin/sh\nexit 1\n", "ошибка ffmpeg"},
        {"#!/bin/sh\necho noise >&2\nexit 0\n", std::nullopt},
        {"#!/bin/sh\nprintf 'a\\n\\n' >&2\nexit 2\n", ""},
        {"#!/bin/sh\nprintf 'a\\nno end' >&2\nexit 2\n", "no end"},
        {"#!/bin/sh\nprintf 'bad \\377 byte\\n' >&2\nexit 2\n", "bad \xEF\xBF\xBD byte"},
        {"#!/bin/sh\nkill -9 $$\n", "ошибка ffmpeg"},
        {"#!/bin/sh\necho 'last words' >&2\nkill -9 $$\n", "last words"},
    };
    for (const auto& [body, want] : cases) {
        EXPECT_EQ(ffmpeg_failure_text(run_script(dir, body)), want) << body;
    }
    // A program that never started gets its own wording; the system's text after it varies, so the
    // prefix is enough.
    Command missing;
    missing.program = dir / "no-such-ffmpeg";
    auto text = ffmpeg_failure_text(run_ffmpeg(missing));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("Не удалось запустить")) << *text;
}

TEST(RingJoinFailure, KeepsOnlyTheTailOfALongOutput) {
    ScratchDir dir;
    // One million bytes are more than a pipe usually holds, so the output must be drained while
    // the script runs or the script would block. The break before "the end" is a real newline in
    // the script, so it does not depend on how the shell's echo treats escapes.
    auto outcome = run_script(
        dir,
        "#!/bin/sh\nhead -c 1000000 /dev/zero | tr '\\0' 'x' >&2\necho '\nthe end' >&2\nexit 1\n");
    EXPECT_LE(outcome.stderr_tail.size(), kStderrTailBytes);
    EXPECT_EQ(ffmpeg_failure_text(outcome), "the end");
}

// Joins names of `ring` into dir/out.mp4 the way the savers do.
std::optional<std::string> join(const std::filesystem::path& ring, ConcatRequest r,
                                const std::filesystem::path& out_dir) {
    r.folder = ring;
    // The list lies beside the segments because it names them without a folder.
    r.list_path = ring / "list.txt";
    // FFmpeg writes to the .part companion, so an unfinished file never carries the final name.
    auto pair = unique_output_path(out_dir, "out");
    EXPECT_TRUE(pair);
    Command c;
    c.program = test::ffmpeg_path();
    auto cmd = concat_command(c, r);
    // A failed list write takes the same way out as a failed run: the companion is cleaned up and
    // the reason comes back as the error.
    if (!cmd) return finish_part_file(cmd.error(), pair->part_path, pair->final_path).error();
    // The output has to come last, after the options that apply to it. Those end with an explicit
    // -f mp4, since FFmpeg could not tell the format from a name ending in .part.
    c.args.push_back(pair->part_path.string());
    // Without a failure text the companion ends up under the final name; with one, the text is
    // handed back as the error.
    auto done =
        finish_part_file(ffmpeg_failure_text(run_ffmpeg(c)), pair->part_path, pair->final_path);
    if (!done) return done.error();
    return std::nullopt;
}

struct JoinCase {
    bool matroska;
    int tracks;
};

class RingJoinFfmpeg : public testing::TestWithParam<JoinCase> {};

TEST_P(RingJoinFfmpeg, JoinsARunByStreamCopy) {
    ScratchDir dir;
    const JoinCase& jc = GetParam();
    const FileTime last = file_time_now() - 100'000'000;
    auto names = test::make_ring(dir / "ring", {jc.matroska, jc.tracks, 16, 30}, last);
    // Stops here if the recording came out short, before the names are indexed.
    ASSERT_GE(names.size(), 3u);
    ConcatRequest r;
    r.names = {names[0], names[1], names[2]};
    // The span runs from 1 s to 13 s, which reaches into the third segment, so both joints lie
    // inside the result. The Matroska kind ignores these two values and ends by its outpoint.
    r.start_offset = 1.0;
    r.duration = 12.0;
    r.fps = 30;
    r.three_tracks = jc.tracks == 3;
    if (jc.matroska) r.outpoint = 2.5;
    auto failure = join(dir / "ring", r, dir.path());
    ASSERT_FALSE(failure) << *failure;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4.part"));
    auto facts = test::media_facts(dir / "out.mp4");
    // Transport streams: from 1 s into the first segment, 12 s. Matroska: two whole
    // segments and 2.5 s of the third.
    const double want = jc.matroska ? test::media_facts(dir / "ring" / names[0]).duration +
                                          test::media_facts(dir / "ring" / names[1]).duration + 2.5
                                    : 12.0;
    EXPECT_NEAR(facts.duration, want, 0.3);
    EXPECT_EQ(facts.video_streams, 1);
    // Checked before the lists are compared: a join that drops or adds an audio track fails here.
    ASSERT_EQ(facts.audio_handlers.size(), static_cast<std::size_t>(jc.tracks));
    if (jc.tracks == 3) {
        EXPECT_EQ(facts.audio_handlers,
                  (std::vector<std::string>{"Игра и голос", "Игра", "Голос"}));
        EXPECT_EQ(facts.audio_default, (std::vector<int>{1, 0, 0}));
    }
    auto boxes = test::mp4_top_boxes(dir / "out.mp4");
    auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    // The index must stand before the media data so that playback can begin before the whole file
    // has been read; this is the effect of +faststart. The iterators belong to one vector, so
    // comparing them compares positions.
    EXPECT_LT(moov, mdat);
    // Headers alone would not show damage at the joints, so the whole file is decoded.
    EXPECT_EQ(test::decode_errors(dir / "out.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RingJoinFfmpeg,
                         testing::Values(JoinCase{false, 1}, JoinCase{false, 3}, JoinCase{true, 1},
                                         JoinCase{true, 3}),
                         [](const auto& param_info) {
                             // Test names have to be unique and alphanumeric; {true, 3} becomes
                             // "Matroska3Tracks".
                             return std::string(param_info.param.matroska ? "Matroska" : "Ts") +
                                    std::to_string(param_info.param.tracks) + "Tracks";
                         });

TEST(RingJoinFfmpegFailure, RefusedJoinDeletesTheCompanion) {
    ScratchDir dir;
    // The fake FFmpeg never reads the ring, so a short recording without audio is enough to supply
    // one real segment name.
    auto names = test::make_ring(dir / "ring", {false, 0, 6, 30}, file_time_now());
    // Two lines are printed to show that the last one, not the first, is reported.
    test::write_script(
        dir / "ffmpeg",
        "#!/bin/sh\necho 'warming up' >&2\necho 'join refused by test' >&2\nexit 1\n");
    ConcatRequest r;
    r.folder = dir / "ring";
    r.names = {names[0]};
    r.duration = 3;
    r.list_path = dir / "ring" / "list.txt";
    auto pair = unique_output_path(dir.path(), "out");
    ASSERT_TRUE(pair);
    Command c;
    c.program = dir / "ffmpeg";
    // The real list is written here, so the failure below comes from the run and not from the
    // preparation.
    ASSERT_TRUE(concat_command(c, r));
    c.args.push_back(pair->part_path.string());
    auto done =
        finish_part_file(ffmpeg_failure_text(run_ffmpeg(c)), pair->part_path, pair->final_path);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "join refused by test");
    // After a failure neither name may be left behind, not even as an empty file.
    EXPECT_FALSE(std::filesystem::exists(pair->part_path));
    EXPECT_FALSE(std::filesystem::exists(pair->final_path));
}

}  // namespace
}  // namespace kestrava
