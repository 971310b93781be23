/*
 * Runs GTK's main loop on one detached thread and passes closures to it through GLib's default
 * main context. The starter waits until initialisation has succeeded or failed; an atomic flag
 * then tells callers whether work can be posted.
 */
#include "platform/gtk_thread.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace kestrava {

namespace {

std::atomic<bool> running{false};

gboolean run_work(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    try {
        (*work)();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gtk thread: %s\n", e.what());
    }
    // Removes the source, so each closure runs once; free_work then deletes it.
    return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool start_gtk_thread() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        std::promise<bool> up;
        auto answer = up.get_future();
        std::thread([&up] {
            try {
                gtk_disable_setlocale();
                if (!gtk_init_check(nullptr, nullptr)) {
                    up.set_value(false);
                    return;
                }
                // Set before the answer, so a caller that sees true can post work at once.
                running = true;
                up.set_value(true);
                gtk_main();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "gtk thread: %s\n", e.what());
            }
            running = false;
        }).detach();
        started = answer.get();
    });
    return started;
}

bool gtk_thread_running() { return running.load(); }

bool run_on_gtk_thread(std::function<void()> work) {
    if (!running.load()) return false;
    // The null context is the default one, which gtk_main serves. Called from the GTK thread
    // inside its loop, the work runs before this returns.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_work,
                               new std::function<void()>(std::move(work)), free_work);
    return true;
}

}  // namespace kestrava
