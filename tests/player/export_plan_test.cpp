/*
 * Checks the way from an edited recording to an FFmpeg command. plan_export turns duration, cuts,
 * mutes and volumes into kept segments, a read window and a filter graph; export_args then
 * combines that plan with the same source and with the file names and encoder options of a
 * command. Times in the graph count from the seek point, because -ss before -i makes FFmpeg start
 * its clock there. The table looks at plans part by part, and the later tests compare whole graphs
 * and argument lists, encoder families and progress lines.
 */
#include "player/export_plan.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/encoders.h"

namespace kestrava {
namespace {

// Makes one text of an argument list, to be compared or searched. The borders between arguments
// get lost: the blanks inside "handler_name=Игра и голос" look like borders too.
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

struct PlanCase {
    const char* name;
    double duration;
    bool has_audio;
    bool split_tracks;
    // Cuts and mutes are given in the source's own time, in seconds.
    std::vector<EditRange> cuts;
    std::vector<EditRange> mutes;
    float volume_game;
    float volume_voice;
    // Seek is already taken off: with {0, 5} cut from 60 s, the piece from 5 to 60 is listed as
    // {0, 55}.
    std::vector<Segment> segments;  // shifted
    std::string seek;
    std::string length;
    // Sum of the kept pieces. It can be less than `length`, which also spans the cuts between
    // pieces: 50 against 60 in MiddleCut.
    double total;
    std::vector<std::string> graph_parts;  // each must occur in the graph
    std::string graph_end;
};

// Test names and failure messages show a row by its name.
void PrintTo(const PlanCase& row, std::ostream* out) { *out << row.name; }

class ExportPlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(ExportPlanTable, PiecesGraphAndReadWindow) {
    const PlanCase& c = GetParam();
    const ExportSource source{.duration = c.duration,
                              .has_audio = c.has_audio,
                              .split_tracks = c.split_tracks,
                              .cuts = c.cuts,
                              .mutes = c.mutes,
                              .volume_game = c.volume_game,
                              .volume_voice = c.volume_voice,
                              .codec = "libx264"};
    const auto plan = plan_export(source);
    // Must stop the test on failure, since the lines below read through `plan`.
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->segments, c.segments);
    EXPECT_EQ(fmt::format("{:.3f}", plan->seek), c.seek);
    EXPECT_EQ(fmt::format("{:.3f}", plan->length), c.length);
    // The total is a floating-point sum of differences, so it is compared with a small tolerance.
    EXPECT_NEAR(plan->total, c.total, 1e-9);
    for (const auto& part : c.graph_parts)
        EXPECT_NE(plan->graph.find(part), std::string::npos) << part << "\nin\n" << plan->graph;
    EXPECT_TRUE(plan->graph.ends_with(c.graph_end)) << plan->graph;
}

// A piece of 50 ms or less is dropped: cuts {0.05, 30} and {30.5, 60} leave just 30 to 30.5, so
// seek is 30 and the piece {0, 0.5}. A mute that ends before the seek point is left out, while one
// across it keeps a negative start: {3, 8} with seek 5 becomes -2 to 3. A cut past the end stops
// at the duration. Volumes count for three-track sources alone, and the mix is rebuilt from tracks
// 1 and 2 once one of them differs from 1.
const std::vector<PlanCase> kPlanCases = {
    {"MiddleCut",
     60,
     true,
     false,
     {{10, 20}},
     {},
     1,
     1,
     {{0, 10}, {20, 60}},
     "0.000",
     "60.000",
     50,
     {"trim=start=0.000:end=10.000", "trim=start=20.000:end=60.000", "[0:a:0]anull,asplit=2"},
     "concat=n=2:v=1:a=1[v][o0]"},
    {"CutAtStartShiftsMute",
     60,
     true,
     false,
     {{0, 5}},
     {{30, 35}},
     1,
     1,
     {{0, 55}},
     "5.000",
     "55.000",
     55,
     {"volume=0:enable='between(t,25.000,30.000)'", "trim=start=0.000:end=55.000"},
     "concat=n=1:v=1:a=1[v][o0]"},
    {"MuteBeforeSeekLeftOut",
     60,
     true,
     false,
     {{0, 5}},
     {{2, 4}},
     1,
     1,
     {{0, 55}},
     "5.000",
     "55.000",
     55,
     {"[0:a:0]anull,asplit=1"},
     "[v][o0]"},
    {"MuteAcrossSeekNotClamped",
     60,
     true,
     false,
     {{0, 5}},
     {{3, 8}},
     1,
     1,
     {{0, 55}},
     "5.000",
     "55.000",
     55,
     {"between(t,-2.000,3.000)"},
     "[v][o0]"},
    {"PiecesOfFiftyMsDropped",
     60,
     false,
     false,
     {{0.05, 30}, {30.5, 60}},
     {},
     1,
     1,
     {{0, 0.5}},
     "30.000",
     "0.500",
     0.5,
     {"[0:v]split=1[v0]"},
     "concat=n=1:v=1:a=0[v]"},
    {"PieceJustOverFiftyMsKept",
     60,
     false,
     false,
     {{0.051, 60}},
     {},
     1,
     1,
     {{0, 0.051}},
     "0.000",
     "0.051",
     0.051,
     {"trim=start=0.000:end=0.051"},
     "[v]"},
    {"CutPastTheEnd",
     20,
     false,
     false,
     {{15, 25}},
     {},
     1,
     1,
     {{0, 15}},
     "0.000",
     "15.000",
     15,
     {},
     "concat=n=1:v=1:a=0[v]"},
    {"CutStartingPastTheEnd",
     20,
     false,
     false,
     {{25, 30}},
     {},
     1,
     1,
     {{0, 20}},
     "0.000",
     "20.000",
     20,
     {},
     "[v]"},
    {"NoAudioTwoPieces",
     20,
     false,
     false,
     {{5, 10}},
     {{1, 2}},
     0.5f,
     0.5f,
     {{0, 5}, {10, 20}},
     "0.000",
     "20.000",
     15,
     {"[0:v]split=2[v0][v1];[v0]trim"},
     "[vv0][vv1]concat=n=2:v=1:a=0[v]"},
    {"OneTrackTwoMutes",
     10,
     true,
     false,
     {},
     {{1, 2}, {5, 6.5}},
     0.5f,
     2.0f,
     {{0, 10}},
     "0.000",
     "10.000",
     10,
     {";[0:a:0]volume=0:enable='between(t,1.000,2.000)+between(t,5.000,6.500)',asplit=1[a0_0]"},
     "[vv0][aa0_0]concat=n=1:v=1:a=1[v][o0]"},
    {"ThreeTracksUnitGains",
     10,
     true,
     true,
     {},
     {},
     1,
     1,
     {{0, 10}},
     "0.000",
     "10.000",
     10,
     {";[0:a:0]anull,asplit=1[a0_0];[0:a:1]volume=1,anull,asplit=1[a1_0];"
      "[0:a:2]volume=1,anull,asplit=1[a2_0];"},
     "[vv0][aa0_0][aa1_0][aa2_0]concat=n=1:v=1:a=3[v][o0][o1][o2]"},
    {"ThreeTracksHalfGame",
     10,
     true,
     true,
     {},
     {},
     0.5f,
     1,
     {{0, 10}},
     "0.000",
     "10.000",
     10,
     {"[mg][mv]amix=inputs=2:normalize=0,anull,asplit=1[a0_0];[0:a:1]volume=0.5,anull,"},
     "concat=n=1:v=1:a=3[v][o0][o1][o2]"},
};

// The row's name becomes part of the test's name, so it must be unique in the table and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ExportPlanTable, testing::ValuesIn(kPlanCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ExportPlan, WholeGraphOfTheOneTrackExample) {
    // The cut runs to the very end, which leaves one piece, 0 to 12, and a graph short enough to
    // compare whole.
    const std::vector<EditRange> cuts{{12, 20}};
    const auto plan =
        plan_export({.duration = 20, .has_audio = true, .cuts = cuts, .codec = "libx264"});
    ASSERT_TRUE(plan);
    // Each input is split into one copy per piece, each copy is trimmed, and the pieces are
    // joined. The setpts and asetpts steps move a piece's first timestamp to zero, which concat
    // expects of each of its inputs.
    EXPECT_EQ(plan->graph,
              "[0:v]split=1[v0];[0:a:0]anull,asplit=1[a0_0];[v0]trim=start=0.000:end=12.000,"
              "setpts=PTS-STARTPTS[vv0];[a0_0]atrim=start=0.000:end=12.000,asetpts=PTS-STARTPTS["
              "aa0_0];[vv0][aa0_0]concat=n=1:v=1:a=1[v][o0]");
}

TEST(ExportPlan, ThreeTrackArgvAndGraph) {
    // The cut at the start sets seek to 2.5. The pieces 2.5 to 8 and 10 to 20 become 0 to 5.5 and
    // 7.5 to 17.5, hence "-t 17.500", and the mute from 12 to 14 becomes 9.5 to 11.5.
    const std::vector<EditRange> cuts{{0, 2.5}, {8, 10}};
    const std::vector<EditRange> mutes{{12, 14}};
    const ExportSource source{.duration = 20,
                              .has_audio = true,
                              .split_tracks = true,
                              .cuts = cuts,
                              .mutes = mutes,
                              .volume_game = 0.5f,
                              .volume_voice = 1.0f,
                              .codec = "libx264"};
    const auto plan = plan_export(source);
    ASSERT_TRUE(plan);
    const auto encoder = encoder_args("libx264", 23);
    const ExportCommand command{.source = "/m/src.mp4",
                                .graph_file = "/m/c.mp4.part.fc",
                                .part_file = "/m/c.mp4.part",
                                .encoder_args = encoder,
                                .graph_option = GraphFileOption::Script};
    // The order matters: -ss and -t stand before -i and so limit the reading of the input. -b:a:2
    // follows the general -b:a and overrides it for the third track. -f mp4 has to be named, as
    // FFmpeg cannot tell the format from a name ending in ".part".
    EXPECT_EQ(joined(export_args(*plan, source, command)),
              "-hide_banner -loglevel error -nostats -progress pipe:1 -ss 2.500 -t 17.500 -i "
              "/m/src.mp4 -filter_complex_script /m/c.mp4.part.fc -map [v] -map [o0] -map [o1] "
              "-map [o2] -c:a aac -b:a 192k -b:a:2 96k -disposition:a:0 default -disposition:a:1 "
              "0 -disposition:a:2 0 -metadata:s:a:0 handler_name=Игра и голос -metadata:s:a:1 "
              "handler_name=Игра -metadata:s:a:2 handler_name=Голос -c:v libx264 -preset "
              "veryfast -crf 23 -pix_fmt yuv420p -movflags +faststart -f mp4 -y /m/c.mp4.part");
    // Track 1 is used twice, once in the mix and once as a track of its own, both times at the
    // game volume. The pan filter puts the voice's first channel on both sides, and normalize=0
    // keeps amix from lowering the levels. The mute follows amix, so one filter silences both
    // voices of the mix.
    EXPECT_TRUE(plan->graph.starts_with(
        "[0:v]split=2[v0][v1];[0:a:1]volume=0.5,aformat=channel_layouts=stereo[mg];[0:a:2]volume="
        "1,pan=stereo|c0=c0|c1=c0[mv];[mg][mv]amix=inputs=2:normalize=0,volume=0:enable='between("
        "t,9.500,11.500)',asplit=2[a0_0][a0_1];[0:a:1]volume=0.5,volume=0:enable="))
        << plan->graph;
    EXPECT_TRUE(plan->graph.ends_with("concat=n=2:v=1:a=3[v][o0][o1][o2]")) << plan->graph;
}

// Audio options follow the source's tracks: none without sound, one AAC track at
// 192k for one track.
TEST(ExportPlan, AudioOptionsByTracks) {
    const auto encoder = encoder_args("libx264", 23);
    const ExportCommand command{
        .source = "/s.mp4", .graph_file = "/g.fc", .part_file = "/c.part", .encoder_args = encoder};
    for (const bool has_audio : {false, true}) {
        const ExportSource source{.duration = 20, .has_audio = has_audio, .codec = "libx264"};
        const auto plan = plan_export(source);
        ASSERT_TRUE(plan);
        const std::string args = joined(export_args(*plan, source, command));
        // The expected text runs from the maps right up to the video codec, so a stray audio
        // option in between fails the search.
        EXPECT_NE(args.find(has_audio ? "-map [v] -map [o0] -c:a aac -b:a 192k -c:v libx264"
                                      : "-map [v] -c:v libx264"),
                  std::string::npos)
            << args;
        // A rate for the third sound track has no place in a command with one track or none.
        EXPECT_EQ(args.find("-b:a:2"), std::string::npos) << args;
    }
}

TEST(ExportPlan, NothingKept) {
    // Three ways to keep nothing: a cut equal to the file, one that leaves 40 ms and so falls
    // under the 50 ms limit, and one that reaches beyond both ends.
    for (const std::vector<EditRange>& cuts :
         {std::vector<EditRange>{{0, 20}}, std::vector<EditRange>{{0.04, 20}},
          std::vector<EditRange>{{-1, 30}}}) {
        const auto plan = plan_export({.duration = 20, .cuts = cuts, .codec = "libx264"});
        // The error text may be read only when there is no plan, so this check has to stop the
        // test.
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), "вырезано всё видео");
    }
}

TEST(ExportPlan, NumberTexts) {
    EXPECT_EQ(volume_text(1.0f), "1");
    EXPECT_EQ(volume_text(0.5f), "0.5");
    // 0.3f is really about 0.300000012; the text is the shortest that still names the same float.
    EXPECT_EQ(volume_text(0.3f), "0.3");
    EXPECT_EQ(volume_text(1.3f), "1.3");
    // mute_filter takes times that are already shifted, so a negative start is valid input and is
    // printed as it is.
    const std::vector<Segment> mutes{{-2, 3}};
    EXPECT_EQ(mute_filter(mutes), "volume=0:enable='between(t,-2.000,3.000)'");
    // Without mutes the chain still needs a filter in this place; anull passes the sound on
    // unchanged.
    EXPECT_EQ(mute_filter({}), "anull");
}

// The video encoder's family decides the device option, the upload at the graph's
// end and whether the picture format is named.
TEST(ExportPlan, EncoderFamilies) {
    // A cut in the middle gives two pieces, hence n=2 in the expected graph ends.
    const std::vector<EditRange> cuts{{5, 10}};
    struct Row {
        std::string codec;
        std::string node;
        std::string head;  // what follows "pipe:1"
        std::string graph_end;
        bool pix_fmt;
    };
    // VAAPI encoders take pictures in GPU memory, so their graph ends in a conversion to nv12 and
    // an upload, and -pix_fmt is absent because it would ask for a software format. An empty node
    // leaves the device option out, and for NVENC a given node is ignored.
    const std::vector<Row> rows = {
        {"h264_vaapi", "/dev/dri/renderD128", "-vaapi_device /dev/dri/renderD128 -ss",
         "concat=n=2:v=1:a=0[vcat];[vcat]format=nv12,hwupload[v]", false},
        {"hevc_vaapi", "", "-ss", "[vcat];[vcat]format=nv12,hwupload[v]", false},
        {"h264_nvenc", "/dev/dri/renderD128", "-ss", "concat=n=2:v=1:a=0[v]", true},
    };
    for (const Row& row : rows) {
        const ExportSource source{.duration = 20, .cuts = cuts, .codec = row.codec};
        const auto plan = plan_export(source);
        ASSERT_TRUE(plan);
        const auto encoder = encoder_args(row.codec, 30);
        // The codec read back from the built list must be the one asked for, since the searches
        // below rely on it.
        ASSERT_EQ(encoder_codec(encoder), row.codec);
        const ExportCommand command{.source = "/s.mp4",
                                    .graph_file = "/g.fc",
                                    .part_file = "/c.part",
                                    .encoder_args = encoder,
                                    .graph_option = GraphFileOption::FromFile,
                                    .render_node = row.node};
        const std::string args = joined(export_args(*plan, source, command));
        // With "-ss" as head, this also proves that no device option was slipped in before the
        // seek.
        EXPECT_NE(args.find("pipe:1 " + row.head), std::string::npos) << args;
        EXPECT_NE(args.find("-/filter_complex /g.fc -map [v] -c:v " + row.codec), std::string::npos)
            << args;
        EXPECT_EQ(args.find("-pix_fmt yuv420p") != std::string::npos, row.pix_fmt) << args;
        EXPECT_TRUE(plan->graph.ends_with(row.graph_end)) << plan->graph;
    }
    // A list that names no video codec gives an empty text.
    EXPECT_EQ(encoder_codec(std::vector<std::string>{"-preset", "x"}), "");
}

TEST(ExportPlan, ProgressLines) {
    struct Row {
        std::string line;
        std::optional<float> fraction;
    };
    // The value is in microseconds and the total below is 10 s, so 5000000 gives 0.5. Results are
    // held between 0 and 1: -12000 gives 0 and 99000000 gives 1. A trailing carriage return is
    // accepted, but any other rest, a missing number or another key gives no fraction.
    const std::vector<Row> rows = {
        {"out_time_us=5000000", 0.5f},          {"out_time_us=5000000\r", 0.5f},
        {"out_time_us=N/A", std::nullopt},      {"out_time_us=-12000", 0.0f},
        {"out_time_us=99000000", 1.0f},         {"out_time_ms=5000000", std::nullopt},
        {"out_time_us=5000000x", std::nullopt}, {"out_time_us=", std::nullopt},
        {"progress=end", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(progress_from_line(row.line, 10.0), row.fraction) << row.line;
}

}  // namespace
}  // namespace kestrava
