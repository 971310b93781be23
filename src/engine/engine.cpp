/*
 * Builds the shared engine record from options, which either come from the process or are passed
 * in. Settings and FFmpeg are found first, because the record keeps its path and FFmpeg constant
 * after construction. Only a live engine then enumerates monitors and starts the background work,
 * each part of which receives the finished engine.
 */
#include "engine/engine.h"

#include <cstdlib>
#include <utility>

#include "engine/data_dir.h"
#include "engine/displays.h"
#include "engine/encoder_check.h"
#include "engine/hotkeys.h"
#include "engine/watchdog.h"
#include "notify/notify.h"
#include "platform/disk_facts.h"
#include "platform/program_paths.h"

namespace kestrava {

EngineProbes::EngineProbes() : free_space(free_disk_space) {}

// Members are initialised in the order of their declaration; hotkey_wake must stay declared before
// the two WakingFlag members, whose default initialisers use it.
Engine::Engine(std::filesystem::path config_file, std::optional<std::filesystem::path> ffmpeg_path,
               LoadedSettings loaded, EngineClocks engine_clocks, EngineProbes engine_probes)
    : config_path(std::move(config_file)),
      ffmpeg(std::move(ffmpeg_path)),
      ptt_down(std::make_shared<std::atomic<bool>>(false)),
      hotkey_wake(std::make_shared<WakeEvent>()),
      clocks(std::move(engine_clocks)),
      probes(std::move(engine_probes)),
      settings(std::move(loaded.settings)),
      settings_busy(loaded.busy) {}

EngineOptions engine_options_from_process() {
    EngineOptions options;
    options.config_path = data_dir() / "config.json";
    options.exe_dir = exe_dir();
    // getenv returns null for an unset variable, and a std::string must not be assigned from null.
    if (const char* path = std::getenv("PATH")) options.path_env = path;
    options.live = true;
    return options;
}

std::shared_ptr<Engine> new_engine(EngineOptions options) {
    LoadedSettings loaded = load_settings(options.config_path);
    std::optional<std::filesystem::path> ffmpeg = find_ffmpeg(options.exe_dir, options.path_env);
    // The switches are read from loaded here because the construction below moves it away.
    sounds_enabled.store(loaded.settings.sounds, std::memory_order_relaxed);
    toasts_enabled.store(loaded.settings.toasts, std::memory_order_relaxed);
    auto engine = std::make_shared<Engine>(std::move(options.config_path), std::move(ffmpeg),
                                           std::move(loaded), std::move(options.clocks),
                                           std::move(options.probes));
    if (options.live) {
        engine->monitors.set(enumerate_monitors());
        // Set before the check starts, so that this write cannot overwrite one made by the check.
        engine->encoder_check_pending = true;
        start_encoder_check(engine);
        start_hotkey_thread(engine);
        start_watchdog(engine);
        start_power_listener(engine);
    }
    return engine;
}

std::shared_ptr<Engine> new_engine() { return new_engine(engine_options_from_process()); }

}  // namespace kestrava
