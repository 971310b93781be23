/*
 * Reduces three flags to one engine state, then maps that state to its label and its colour.
 */
#include "main/engine_state.h"

namespace kestrava {

EngineState engine_state(bool capture_runs, bool recording_runs, bool waiting) {
    // A capture outranks waiting, and the recording flag counts only beside a capture: false,
    // true, false gives Stopped.
    if (capture_runs) return recording_runs ? EngineState::Recording : EngineState::Running;
    return waiting ? EngineState::Waiting : EngineState::Stopped;
}

std::string_view engine_state_text(EngineState state) {
    switch (state) {
        case EngineState::Recording:
            return "Запись";
        case EngineState::Running:
            return "Работает";
        case EngineState::Waiting:
            return "Ждёт игру";
        case EngineState::Stopped:
            return "Остановлено";
    }
    return "Остановлено";
}

StateColour engine_state_colour(EngineState state) {
    switch (state) {
        case EngineState::Recording:
            return {235, 87, 87, 255};
        case EngineState::Running:
            return {76, 183, 130, 255};
        case EngineState::Waiting:
            return {242, 201, 76, 255};
        case EngineState::Stopped:
            break;
    }
    // Stopped breaks out to here and gets all zeros; its alpha of 0 sets it apart from the other
    // states' 255.
    return {};
}

}  // namespace kestrava
