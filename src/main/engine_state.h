// The engine's state as the status block names it, decided from whether a capture
// runs, whether an ordinary recording runs and whether the engine waits for a game.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrava {

enum class EngineState {
    Recording,  // "Запись": a capture and an ordinary recording run
    Running,    // "Работает": a capture runs
    Waiting,    // "Ждёт игру": no capture, the engine waits for the target application
    Stopped,    // "Остановлено": no capture, nothing awaited
};

EngineState engine_state(bool capture_runs, bool recording_runs, bool waiting);

// The state's text.
std::string_view engine_state_text(EngineState state);

// The state's colour as RGBA; Stopped has none of its own (the theme's colour 12).
struct StateColour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
StateColour engine_state_colour(EngineState state);

}  // namespace kestrava
