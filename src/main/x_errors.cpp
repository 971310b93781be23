#include "main/x_errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace kestrava {

namespace {

std::atomic<std::uint64_t> errors_seen{0};

XErrorKinds& reported() {
    static XErrorKinds kinds;
    return kinds;
}

// A window that vanished between two requests, a manager that restarted: logged once
// per kind, and the program goes on.
int on_x_error(Display*, XErrorEvent* event) {
    errors_seen.fetch_add(1);
    if (reported().first(event->error_code, event->request_code)) {
        std::fprintf(stderr, "X error %d (request %d.%d, resource 0x%lx)\n", event->error_code,
                     event->request_code, event->minor_code, event->resourceid);
    }
    return 0;
}

}  // namespace

bool XErrorKinds::first(int error_code, int request_code) {
    std::lock_guard lock(mutex_);
    return seen_.emplace(error_code, request_code).second;
}

void keep_x_error_handler() { XSetErrorHandler(on_x_error); }

std::uint64_t x_errors_seen() { return errors_seen.load(); }

}  // namespace kestrava
