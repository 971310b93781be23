// The source picker drawn as a modal card over the main window: the tabs
// "Приложения" and "Весь экран", the cards with their stills, icons and spinners,
// the summary of what is recorded, the quality button and the sound selector.
#pragma once

#include <imgui.h>

#include <chrono>
#include <optional>
#include <vector>

#include "engine/monitor.h"
#include "engine/settings.h"
#include "sources/source_items.h"
#include "sources/source_picker.h"

namespace kestrava {

// While a picker is open the window is drawn at least this often.
inline constexpr std::chrono::milliseconds kPickerPassPeriod{100};

struct PickerOutcome {
    bool close = false;
    std::optional<SourceChoice> choice;
};

// The card's width for a screen `screen_width` points wide: clamp(width − 80, 420, 980).
float picker_card_width(float screen_width);

// One pass of the open picker: takes the thread's results (given the engine's
// monitor list now), draws the backdrop and the card, and hands back the choice
// and whether to close (a card, the quality button, `escape` or a click on the
// backdrop).
PickerOutcome source_picker_window(SourcePicker& picker, const Settings& working,
                                   const std::vector<Monitor>& monitors, bool escape);

}  // namespace kestrava
