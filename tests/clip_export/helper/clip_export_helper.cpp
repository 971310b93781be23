// Runs one clip export of the file named on the command line and exits; the test of
// the program's end kills it in the middle.
// Usage: clip_export_helper <ffmpeg> <source> <duration in seconds>
#include <fmt/core.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/encoders.h"
#include "platform/process.h"
#include "player/clip_export.h"

int main(int argc, char** argv) {
    using namespace kestrava;
    if (argc != 4) return 2;
    start_process_layer();
    ProbeInfo probe;
    probe.duration = std::strtod(argv[3], nullptr);
    probe.width = 640;
    probe.height = 360;
    const auto result =
        export_clip(argv[1], argv[2], probe, {{1, 2}}, {}, 1.0f, 1.0f, encoder_args("libx264", 23),
                    std::make_shared<ExportProgress>());
    fmt::print("{}\n", result ? result->string() : result.error());
    return result ? 0 : 1;
}
