#include "notify/default_delivery.h"

namespace kestrava {

void deliver_tone_default(bool success) { log_tone_line(success); }

}  // namespace kestrava
