/*
 * Saves the engine's current settings as JSON and reports a failure through the engine status. The
 * work runs under one lock from the copy to the end of the write.
 */
#include "engine/settings_save.h"

#include <fmt/format.h>

#include <mutex>
#include <string>

#include "engine/engine_status.h"
#include "engine/settings_json.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/text.h"

namespace kestrava {

namespace {

// Without it a slower save holding an older copy could finish last and overwrite newer settings.
std::mutex save_lock;

constexpr std::string_view kSaveFailedTitle = "Настройки не сохранены";

}  // namespace

void save_settings(Engine& engine) {
    std::lock_guard serial(save_lock);
    // Returns before anything is written, so the file on disk stays as it is.
    if (engine.settings_busy.load(std::memory_order_relaxed)) {
        set_status_notify(engine, kSaveFailedTitle,
                          "файл настроек был занят при запуске: перезапустите программу",
                          "Настройки не сохранены: файл настроек был занят при запуске, "
                          "перезапустите программу");
        return;
    }
    // The copy is taken under save_lock, so a save that had to wait writes the values current when
    // its turn comes.
    const Settings copy = engine.settings.get();
    const std::string text = serialize_settings(copy);
    auto written = write_file_atomic(engine.config_path, text);
    if (!written) {
        const std::string error = os_error_text(written.error());
        set_status_notify(engine, kSaveFailedTitle, error,
                          fmt::format("Не удалось сохранить настройки в {}: {}",
                                      path_text(engine.config_path), error));
    }
}

}  // namespace kestrava
