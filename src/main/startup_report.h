// The lines the program prints at start: where its data, settings, FFmpeg and
// media live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrava {

struct StartupFacts {
    std::filesystem::path data_dir;
    std::filesystem::path config_path;
    std::optional<std::filesystem::path> ffmpeg;
    std::string media_dir;
};

std::string startup_report(const StartupFacts& facts);

}  // namespace kestrava
