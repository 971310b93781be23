/*
 * Logs the tone first, then starts it, ignoring a refusal.
 */
#include "notify/default_delivery.h"
#include "notify/tones.h"

namespace kestrava {

void deliver_tone_default(bool success) {
    log_tone_line(success);
    start_tone(success);
}

}  // namespace kestrava
