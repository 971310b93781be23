// The program from its command line to its end: one instance per user, then the main
// window and its loop. main() runs it with the product's options; test hosts pass their
// own update server and printers.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "notify/notify.h"
#include "theme/widget_log.h"
#include "update/update_endpoint.h"
#include "youtube/service.h"

namespace kestrava {

struct ProgramOptions {
    // Where updates are looked for; the build's own server unless a test host names one.
    UpdateEndpoint update_endpoint = builtin_update_endpoint();
    // The YouTube addresses, OAuth client, browser, clock and key place; test hosts
    // name their own stand-in.
    YouTubeService youtube_service = default_youtube_service();
    // Test hosts only: also called with every toast shown.
    std::function<void(const ToastRequest&)> print_toast;
    // Test hosts only: switches the item log on and gets each drawn pass's items.
    std::function<void(std::span<const LoggedItem>)> print_items;
};

// Never returns: the process ends through the exit wait, the session end, a second
// start handing over to the first, or a failure to start (exit code 1).
[[noreturn]] void run_program(const std::vector<std::string>& args, ProgramOptions options);

}  // namespace kestrava
