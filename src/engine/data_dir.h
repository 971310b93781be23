// The program's data folder and FFmpeg's place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// What data_dir depends on; data_dir() reads it from the process.
struct DataDirInputs {
    std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
    std::optional<std::string> home;             // $HOME
    std::filesystem::path exe_dir;
};

DataDirInputs data_dir_inputs_from_process();

// The data folder: exe_dir when portable or without a usable config home,
// else <config home>/Kestrava (taking over an earlier Lanternal folder), created
// 0700. Never fails: any failure falls back to exe_dir.
std::filesystem::path data_dir(const DataDirInputs& inputs);
std::filesystem::path data_dir();

// FFmpeg beside the program, else on PATH (split at ':'; blanks, then double
// quotes trimmed at both ends; empty and relative pieces skipped). A hit is an
// executable regular file.
std::optional<std::filesystem::path> find_ffmpeg(const std::filesystem::path& exe_dir,
                                                 std::string_view path_text);
std::optional<std::filesystem::path> ffmpeg_in_dir(const std::filesystem::path& dir);

}  // namespace kestrava
