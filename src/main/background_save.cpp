/*
 * Carries a clip save's outcome to the user without holding up the window: a detached thread takes
 * over the future and a share of the engine, blocks until the export sends, reports, and then
 * flags the library as changed. The shared pointer keeps the engine alive while the thread waits.
 */
#include "main/background_save.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "engine/engine_status.h"
#include "notify/notify.h"
#include "player/export_state.h"

namespace kestrava {

namespace {

// Calling get() on a future without a channel is undefined, hence the valid() test. An exception
// other than future_error passes on to the caller's handler.
ExportResult wait_for_result(std::future<ExportResult>& receiver) {
    try {
        if (receiver.valid()) return receiver.get();
    } catch (const std::future_error&) {
        // The export thread ended without sending.
    }
    return std::unexpected(std::string("сохранение прервалось"));
}

}  // namespace

void finish_save_in_background(std::shared_ptr<Engine> engine, std::future<ExportResult> receiver) {
    try {
        const ExportResult result = wait_for_result(receiver);
        if (result) {
            show_toast(ToastKind::Success, "Нарезка сохранена\nОна в «Нарезках»");
        } else {
            set_status_notify(*engine, "Нарезка не сохранена", result.error(),
                              fmt::format("Не удалось сохранить нарезку: {}", result.error()));
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "the background save could not report: {}\n", e.what());
    }
    // Reached after a failure or a caught exception too.
    library_changed = true;
}

void hand_over_clip_save(std::shared_ptr<Engine> engine, std::future<ExportResult> receiver) {
    try {
        std::thread(finish_save_in_background, std::move(engine), std::move(receiver)).detach();
    } catch (const std::system_error& e) {
        // Without threads the program cannot go on.
        fmt::print(stderr, "the background save could not start: {}\n", e.what());
        std::abort();
    }
}

}  // namespace kestrava
