// Where toasts and tones go when no other delivery is installed: the toast
// windows and the tone player. Each also writes one line to stderr.
#pragma once

#include "notify/notify.h"

namespace kestrava {

void deliver_toast_default(ToastRequest toast);
void deliver_tone_default(bool success);

// The stderr line of a toast or tone ("kestrava: toast #3 [error] a / b").
void log_toast_line(const ToastRequest& toast);
void log_tone_line(bool success);

}  // namespace kestrava
