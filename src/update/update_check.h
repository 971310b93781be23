// The update check: once per start, on a thread of its own, ask the update server for its
// latest release and leave a newer one in the found-update slot, with a toast when the
// window cannot show the offer and a wake for the pass that takes it. Every failure is
// silent.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "notify/notify.h"
#include "update/handover_slot.h"
#include "update/update_endpoint.h"
#include "update/update_info.h"

namespace kestrava {

inline constexpr std::chrono::seconds kUpdateCheckTimeout{20};
// The release listing is small; a longer answer is not one.
inline constexpr std::uint64_t kUpdateAnswerLimit = 1 << 20;

struct UpdateCheckOptions {
    UpdateEndpoint endpoint = builtin_update_endpoint();
    std::string current_version = KESTRAVA_VERSION;
    // The main window is hidden or minimised; empty: there is no window to show the offer.
    std::function<bool()> window_hidden;
    std::function<void(ToastKind, std::string)> toast = show_toast;
    // Asks the window loop for a pass at once (any thread).
    std::function<void()> request_pass;
    HandoverSlot<UpdateInfo>* slot = &found_update;
    std::chrono::milliseconds timeout = kUpdateCheckTimeout;  // for the whole request
};

// The check itself; returns when it is done.
void update_check_thread(const UpdateCheckOptions& options);

// Starts the check on a detached thread. A build without an update server starts nothing
// and returns false.
bool start_update_check(UpdateCheckOptions options);

}  // namespace kestrava
