#include "main/capture_calls.h"

namespace kestrava {

// The capture lifecycle is not part of the engine yet; these do nothing until then.
void start_capture_at_launch(Engine&) {}
void stop_capture_at_quit(Engine&) {}

}  // namespace kestrava
