/*
 * Runs the quit sequence on the calling thread, polling shared counters and the recording slot
 * until work ends or a limit passes. Upload answers come first, then the warning about remaining
 * uploads, then local video work. Each wait measures its own limit, so the times can add up.
 */
#include "engine/exit_wait.h"

#include <thread>

#include "engine/engine_queries.h"
#include "player/export_state.h"
#include "youtube/upload_counters.h"

namespace kestrava {

namespace {

std::int64_t whole_seconds(MonoTime::duration elapsed) {
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

void pause(const ExitWaitClock& clock, std::chrono::milliseconds length) {
    if (clock.sleep) {
        clock.sleep(length);
    } else {
        std::this_thread::sleep_for(length);
    }
}

// Polls until `done` holds or `limit` whole seconds have passed since this call.
void poll_until(const ExitWaitClock& clock, std::chrono::seconds limit,
                const std::function<bool()>& done) {
    const MonoTime start = clock.now();
    // The condition is tested first, so finished work costs no sleep. Seconds are truncated: with
    // a limit of 480, 479.9 s counts as 479 and polling goes on.
    while (!done() && whole_seconds(clock.now() - start) < limit.count()) {
        pause(clock, kExitPoll);
    }
}

// Uploads are left out on purpose of this condition; they do not prolong the last wait.
bool work_finished(const ExitWaitInputs& in) {
    if (in.engine.saves_in_flight.load() != 0) return false;
    if (in.engine.recording.lock()->has_value()) return false;
    return in.running_exports.load() == 0;
}

}  // namespace

void run_exit_wait(const ExitWaitInputs& in, const ExitWaitClock& clock) {
    if (in.uploads_awaiting_answer.load() > 0) {
        in.toast(ToastKind::Info, "Жду ответа YouTube\nЗагрузка почти закончена");
        poll_until(clock, kAnswerLimit, [&] { return in.uploads_awaiting_answer.load() == 0; });
    }
    // Also reached when the answer wait timed out, so an upload still counted as in flight then
    // gets the warning.
    if (in.uploads_in_flight.load() > 0) {
        in.toast(ToastKind::Warning,
                 "Загрузка на YouTube прервана\nЗапустите её снова после перезапуска");
        pause(clock, kAbandonPause);
    }
    // Decides only about the toast; the wait below runs either way and ends at its first test when
    // nothing is left.
    if (is_busy(in.engine) || in.running_exports.load() > 0) {
        in.toast(ToastKind::Info, "Дописываю видео\nПрограмма закроется сама");
    }
    poll_until(clock, kWorkLimit, [&] { return work_finished(in); });
}

ExitWaitInputs exit_wait_inputs(Engine& engine) {
    // The engine and counters are held by reference, so the engine must outlive the returned
    // inputs.
    return ExitWaitInputs{engine, uploads_awaiting_answer, uploads_in_flight, running_exports};
}

}  // namespace kestrava
