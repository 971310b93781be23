/*
 * Builds an Engine from settings held in memory, so a save test can run without a running capture
 * process. The usual order is make_save_engine, then set_live_capture to place a session over
 * prepared ring files, then the save itself, then wait_idle. The wall clock passed in becomes the
 * engine's, which lets a test fix the time a save sees.
 */
#include "engine_saves_support.h"

#include <chrono>
#include <thread>

#include "engine/engine_queries.h"

namespace kestrava::test {

std::shared_ptr<Engine> make_save_engine(const std::filesystem::path& data,
                                         std::optional<std::filesystem::path> ffmpeg,
                                         const std::filesystem::path& out_dir,
                                         std::uint32_t buffer_secs,
                                         std::function<FileTime()> wall) {
    LoadedSettings loaded;
    loaded.settings.out_dir = out_dir.string();
    loaded.settings.window_exe = "Game.exe";
    loaded.settings.fps = 30;
    loaded.settings.buffer_secs = buffer_secs;
    loaded.settings.system_audio = false;
    loaded.settings.mic_mode = MicMode::Off;
    std::filesystem::create_directories(data);
    EngineClocks clocks;
    clocks.wall = std::move(wall);
    return std::make_shared<Engine>(data / "config.json", std::move(ffmpeg), loaded, clocks);
}

void set_live_capture(Engine& engine, const std::filesystem::path& ring, FileTime start) {
    CaptureSession session;
    // The session takes the engine's settings as they stand now, so a test changes them before
    // this call.
    session.settings = engine.settings.get();
    session.ring = ring;
    session.start = start;
    session.last_save = start;
    engine.capture.set(std::move(session));
}

bool wait_idle(const Engine& engine) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!is_busy(engine)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // False means the engine was still busy when time ran out, so callers must check the result.
    return false;
}

}  // namespace kestrava::test
