/*
 * Ends the process in order when the session goes away. The signals are blocked before other
 * threads exist, and one detached thread collects them synchronously, so the saving runs as
 * ordinary code and not inside a signal handler. The engine to save is published separately and
 * guarded by a mutex.
 */
#include "main/session_end.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/settings_save.h"
#include "main/quit.h"
#include "youtube/process_wide.h"

namespace kestrava {

namespace {

std::mutex published_mutex;
std::shared_ptr<Engine> published;

sigset_t session_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void publish_engine(std::shared_ptr<Engine> engine) {
    std::lock_guard lock(published_mutex);
    // Later calls are ignored, so the engine that gets saved never changes once set.
    if (!published) published = std::move(engine);
}

std::shared_ptr<Engine> published_engine() {
    std::lock_guard lock(published_mutex);
    return published;
}

void end_session() {
    static std::atomic<bool> entered{false};
    if (entered.exchange(true)) {
        // pause returns after a handled signal, so it is looped to keep this caller from ever
        // returning.
        for (;;) pause();
    }
    try {
        flush_uploaded_videos_at_exit();
        // Without a published engine there are no settings to save, and the process just ends.
        if (auto engine = published_engine()) save_settings(*engine);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "session end: %s\n", e.what());
    }
    end_process(0);
}

void block_session_signals() {
    const sigset_t set = session_signals();
    // The mask covers only this thread and those it starts later; a thread started earlier could
    // still take the signal with its default action, which kills the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void start_session_signal_thread() {
    std::thread([] {
        const sigset_t set = session_signals();
        for (;;) {
            siginfo_t info{};
            // end_session does not return, so errno below is read only after a failed wait. EINTR
            // waits again; any other error ends the thread.
            if (sigwaitinfo(&set, &info) > 0) end_session();
            if (errno != EINTR) {
                std::fprintf(stderr, "session signals: sigwaitinfo failed\n");
                return;
            }
        }
    }).detach();
}

}  // namespace kestrava
