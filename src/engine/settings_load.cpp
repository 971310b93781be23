/*
 * Loads the settings at start and always returns a usable record. A good file is returned as read
 * and a missing one gives silent defaults; a read or parse failure leads to an attempt to move the
 * file aside, with a sound and a toast.
 */
#include "engine/settings_load.h"

#include <fmt/format.h>

#include <string>

#include "engine/settings_json.h"
#include "notify/notify.h"
#include "platform/move_aside.h"
#include "platform/state_file.h"
#include "platform/text.h"

namespace kestrava {

LoadedSettings load_settings(const std::filesystem::path& config_path) {
    const auto bytes = read_state_file(config_path);
    if (bytes) {
        // A failed parse does not return here but falls through to the same handling as an
        // unreadable file.
        if (auto parsed = deserialize_settings(*bytes)) return {std::move(*parsed), false};
    } else if (bytes.error().missing) {
        return {default_settings(), false};
    }

    // Damaged or unreadable: keep the user's file under a name never used before.
    const auto moved = move_aside_damaged(config_path);
    play_sound(false);
    if (moved) {
        show_toast(ToastKind::Warning,
                   fmt::format("Настройки не прочитались\nПрежние отложены в {}, включены "
                               "настройки по умолчанию",
                               path_text(moved->filename())));
        return {default_settings(), false};
    }
    show_toast(ToastKind::Warning,
               "Настройки не прочитались\nФайл занят другой программой: до перезапуска — "
               "настройки по умолчанию");
    // The flag tells the caller that the user's file is still in place under its own name.
    return {default_settings(), true};
}

}  // namespace kestrava
