/*
 * Fetches the release listing, lets release_offer judge it, and passes an accepted offer to the
 * window side through the slot.
 */
#include "update/update_check.h"

#include <fmt/format.h>

#include <exception>
#include <thread>

#include "platform/https_client.h"
#include "update/release.h"

namespace kestrava {

void update_check_thread(const UpdateCheckOptions& options) {
    HttpsRequest request;
    request.url = options.endpoint.base + std::string(kLatestReleasePath);
    request.ca_file = options.endpoint.ca_file;
    request.headers = {"Accept: application/json"};
    request.timeout = options.timeout;
    request.max_body = kUpdateAnswerLimit;
    const auto answer = https_get_text(request);
    if (!answer) return;
    auto offer = release_offer(*answer, options.current_version);
    if (!offer) return;

    if (options.window_hidden && options.window_hidden() && options.toast) {
        options.toast(
            ToastKind::Info,
            fmt::format("Доступна версия {}\nОткройте Kestrava, чтобы обновиться", offer->version));
    }
    // The toast above still reads the version, so the move comes after it. The slot is filled
    // before the wake, or the woken pass could find it empty.
    options.slot->put(std::move(*offer));
    if (options.request_pass) options.request_pass();
}

bool start_update_check(UpdateCheckOptions options) {
    if (options.endpoint.base.empty()) return false;
    // The detached thread outlives this call, so it owns the options; the slot they point to must
    // outlive the thread.
    std::thread([options = std::move(options)] {
        // An exception leaving a thread function would end the whole process.
        try {
            update_check_thread(options);
        } catch (const std::exception&) {
            // The check fails without a trace.
        }
    }).detach();
    return true;
}

}  // namespace kestrava
