// Exporting a clip against the bare FFmpeg run it makes: a 60 s 1280x720 30 fps
// three-track file with 3 cuts and 2 mutes (libx264, quality 23). The figures come
// from bench/clip_export.sh, which times both with hyperfine.
//
//   bench_clip_export                    says where the figure comes from
//   bench_clip_export --once <source>
//       one export through export_clip (the clip goes to the Clips month folder of
//       the source's media folder; it is deleted again after the run)
//   bench_clip_export --print-argv <source> <output>
//       writes the filter graph to <output>.fc and prints FFmpeg's path and the
//       export's arguments, one per line, with <output> as FFmpeg's output file
#include "player/clip_export.h"

#include <fmt/core.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_dir.h"
#include "engine/encoders.h"
#include "platform/process.h"
#include "player/export_plan.h"
#include "player/ffmpeg_version.h"
#include "player/media_probe.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

const std::vector<EditRange> kCuts{{0, 4}, {20, 26}, {41, 44.5}};
const std::vector<EditRange> kMutes{{10, 14}, {50, 52}};

int usage() {
    std::fputs("usage: bench_clip_export --once <source> | --print-argv <source> <output>\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    start_process_layer();
    if (argc == 1) {
        // scripts/bench.sh starts every bench program without arguments.
        std::puts("clip export: measured by bench/clip_export.sh");
        return 0;
    }
    if (argc < 3) return usage();
    const std::string_view mode = argv[1];
    const fs::path source = fs::absolute(argv[2]);
    const char* path_env = std::getenv("PATH");
    const auto ffmpeg = find_ffmpeg(fs::path("/nonexistent"), path_env ? path_env : "");
    if (!ffmpeg) {
        std::fputs("ffmpeg not found\n", stderr);
        return 1;
    }
    // The fixture's own facts, so the timed run holds nothing but the export.
    const auto probe = std::make_optional<ProbeInfo>(
        {.duration = 60, .width = 1280, .height = 720, .has_audio = true, .split_tracks = true});
    const std::vector<std::string> encoder = encoder_args("libx264", 23);
    if (mode == "--once" && argc == 3) {
        const auto result = export_clip(*ffmpeg, source, *probe, kCuts, kMutes, 1.0f, 1.0f, encoder,
                                        std::make_shared<ExportProgress>());
        if (!result) {
            fmt::print(stderr, "export failed: {}\n", result.error());
            return 1;
        }
        fs::remove(*result);
        return 0;
    }
    if (mode == "--print-argv" && argc == 4) {
        const fs::path output = fs::absolute(argv[3]);
        const ExportSource plan_source{.duration = probe->duration,
                                       .has_audio = probe->has_audio,
                                       .split_tracks = probe->split_tracks,
                                       .cuts = kCuts,
                                       .mutes = kMutes,
                                       .volume_game = 1.0f,
                                       .volume_voice = 1.0f,
                                       .codec = encoder_codec(encoder)};
        const auto plan = plan_export(plan_source);
        if (!plan) return 1;
        fs::path graph = output;
        graph += ".fc";
        std::ofstream(graph, std::ios::binary) << plan->graph;
        const ExportCommand command{.source = source,
                                    .graph_file = graph,
                                    .part_file = output,
                                    .encoder_args = encoder,
                                    .graph_option = graph_file_option(*ffmpeg),
                                    .render_node = {}};
        fmt::print("{}\n", ffmpeg->string());
        for (const std::string& arg : export_args(*plan, plan_source, command))
            fmt::print("{}\n", arg);
        return 0;
    }
    return usage();
}
