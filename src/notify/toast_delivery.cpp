#include "notify/default_delivery.h"

namespace kestrava {

void deliver_toast_default(ToastRequest toast) { log_toast_line(toast); }

}  // namespace kestrava
