// The status block's large buttons: "Запустить", the save row's "Сохранить повтор"
// and the record row's "Записать"/"Остановить", each with its hotkey chip and
// tooltip. Each draws at the cursor over the available width and reports a click;
// the status block carries it out.
#pragma once

#include <string_view>

#include "engine/settings.h"
#include "main/save_button.h"

namespace kestrava {

// "Запустить" in the accent colour, with the chip "Ctrl+F9".
bool sidebar_start_button();

// "Сохранить повтор" with the save hotkey's chip while the state's label is
// "Сохранить"; any other label is shown as it is, without a chip. For "Не сохранено"
// the tooltip is the engine's status (the reason), also while disabled.
bool sidebar_save_replay_button(bool enabled, const SaveButtonState& state,
                                const Settings& settings, std::string_view status);

// "Записать" (red circle) or, while recording, "Остановить"; the chip is the record
// hotkey's.
bool sidebar_record_button(bool enabled, const Settings& settings, bool recording);

}  // namespace kestrava
