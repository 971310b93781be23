// Helpers of the capture engine tests: a shell script standing in for FFmpeg, an
// engine with chosen settings, clocks and answers, and facts about processes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/settings.h"

namespace kestrava::test {

// Whether $DISPLAY names a display (the test environment is up).
bool x11_available();

// Writes (atomically, so a running copy is not disturbed) an executable shell script
// `folder`/ffmpeg: "#!/bin/sh" and `body`.
std::filesystem::path write_fake_ffmpeg(const std::filesystem::path& folder, std::string_view body);

// The FFmpeg of the test machine.
std::filesystem::path real_ffmpeg();

// A capture of monitor 0 into `out_dir` with libx264 at 30 fps, without sound.
Settings video_only_settings(const std::filesystem::path& out_dir);

// Time the test moves by hand.
struct ManualClocks {
    std::shared_ptr<std::atomic<FileTime>> wall =
        std::make_shared<std::atomic<FileTime>>(133'500'000'000'000'000);
    std::shared_ptr<std::atomic<std::int64_t>> mono_ns =
        std::make_shared<std::atomic<std::int64_t>>(1'000'000'000'000);

    EngineClocks clocks() const;
    void advance(std::chrono::seconds by) const;
};

std::shared_ptr<Engine> make_engine(const std::filesystem::path& config,
                                    std::optional<std::filesystem::path> ffmpeg,
                                    const Settings& settings, EngineClocks clocks = {},
                                    EngineProbes probes = {});

// The arguments of a running process (its /proc cmdline); empty when it is gone.
std::vector<std::string> process_args(pid_t pid);

// Whether the process exists and is not a zombie.
bool process_running(pid_t pid);

// Processes whose command line holds `needle` in one of its arguments.
std::vector<pid_t> processes_naming(std::string_view needle);

// The ring folders under <out_dir>/.cache/buffer.
std::vector<std::filesystem::path> ring_folders(const std::filesystem::path& out_dir);

}  // namespace kestrava::test
