/*
 * Checks which option hands FFmpeg a filter graph stored in a file, going from the version report
 * through the parsed version to the option's text. Version 7 and later get the newer spelling;
 * older versions and unreadable reports get the script option.
 */
#include "player/ffmpeg_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

TEST(FfmpegVersion, GraphFileOptionByVersion) {
    struct Row {
        std::string report;
        GraphFileOption option;
    };
    // A build named "N-" and a number counts as new. An "n" right before the digits is skipped,
    // but "nightly" has no digits and falls back to Script, as does a version line that does not
    // open the report.
    const std::vector<Row> rows = {
        {"ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\nbuilt",
         GraphFileOption::Script},
        {"ffmpeg version 6.0 Copyright", GraphFileOption::Script},
        {"ffmpeg version 7.0 Copyright", GraphFileOption::FromFile},
        {"ffmpeg version 7.1.1\n", GraphFileOption::FromFile},
        {"ffmpeg version N-113000-g1234abcd Copyright", GraphFileOption::FromFile},
        {"ffmpeg version n7.0-static", GraphFileOption::FromFile},
        {"ffmpeg version n6.1.1-1ubuntu", GraphFileOption::Script},
        {"ffmpeg version nightly", GraphFileOption::Script},
        {"hello\nffmpeg version 7.0", GraphFileOption::Script},
        {"", GraphFileOption::Script},
        {"\xFF\xFE garbage", GraphFileOption::Script},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(graph_file_option_for(parse_ffmpeg_version(row.report)), row.option)
            << row.report;
    }
    EXPECT_EQ(parse_ffmpeg_version("ffmpeg version 5.1.9-0+deb12u1").major, 5);
    EXPECT_EQ(graph_file_option_text(GraphFileOption::Script), "-filter_complex_script");
    EXPECT_EQ(graph_file_option_text(GraphFileOption::FromFile), "-/filter_complex");
}

}  // namespace
}  // namespace kestrava
