// The toast thread: one long-lived thread with its own X connection shows every
// toast. Callers hand a toast over through a single pending slot (only the newest
// waiting toast is kept: an older one would never be seen) and an eventfd; the
// thread starts on the first toast and again after it ended on a failure.
#pragma once

#include "notify/notify.h"

namespace kestrava {

// Never blocks on X. When no thread can be started, the toast is dropped with a
// line on stderr and the next call tries again.
void post_toast(ToastRequest toast);

}  // namespace kestrava
