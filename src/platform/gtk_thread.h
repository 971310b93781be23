// The one long-lived GTK thread: GTK is initialised on it and runs its main loop
// there; other threads hand it work, which runs on it in order.
#pragma once

#include <functional>

namespace kestrava {

// Starts the thread once (gtk_disable_setlocale, gtk_init_check, gtk_main) and
// returns whether GTK came up. Later calls return the first answer.
bool start_gtk_thread();

// Whether GTK is running on its thread.
bool gtk_thread_running();

// Runs the work on the GTK thread; false (and nothing runs) when GTK is not running.
bool run_on_gtk_thread(std::function<void()> work);

}  // namespace kestrava
