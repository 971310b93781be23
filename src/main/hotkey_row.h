// One shortcut row of the settings pages: the key chip and "Изменить", which starts
// re-assigning the shortcut by pressing it, or "Отмена" while that runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "main/hotkey_capture.h"

namespace kestrava {

struct App;

// The row for `target` showing `caps` (or the prompt while its capture runs); `key`
// is the stored key, and a key the program cannot read on this system gets a hint
// under the row.
void hotkey_row(App& app, HotkeyTarget target, std::vector<std::string> caps, std::uint32_t key);

}  // namespace kestrava
