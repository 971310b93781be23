/*
 * Logs the toast first, since posting it moves the request away.
 */
#include "notify/default_delivery.h"
#include "notify/toasts.h"

namespace kestrava {

void deliver_toast_default(ToastRequest toast) {
    log_toast_line(toast);
    post_toast(std::move(toast));
}

}  // namespace kestrava
