// Following the system's sleep through logind on the system bus: PrepareForSleep
// from the name's current owner only, with a delay lock so the program can close
// its capture before the machine sleeps. One long-lived thread with its own GLib
// main loop and its own bus connection; it retries the bus while none answers, so
// nothing here delays the program's start.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

enum class PowerEvent { Suspend, Resume };

// What the delay lock is called in logind's list of inhibitors.
inline constexpr std::string_view kInhibitWho = "Kestrava";
inline constexpr std::string_view kInhibitWhy = "Останавливаю запись перед сном";

// Whether a PrepareForSleep signal is to be followed: its sender is the tracked owner
// of org.freedesktop.login1 (a unique name) and its parameters are exactly one
// boolean. The event it means, or none.
std::optional<PowerEvent> sleep_signal_event(std::string_view sender, std::string_view login_owner,
                                             std::string_view signature, bool going_to_sleep);

class PowerListener {
   public:
    using Handler = std::function<void(PowerEvent)>;

    // Starts the listener's thread. The handler runs on that thread; after a Suspend
    // returns, the delay lock is released.
    static std::shared_ptr<PowerListener> start(Handler handler);

    ~PowerListener();
    PowerListener(const PowerListener&) = delete;
    PowerListener& operator=(const PowerListener&) = delete;

    // Connected to the system bus.
    bool active() const;
    // A delay lock is held.
    bool holds_delay_lock() const;
    // The thread still runs.
    bool running() const;
    // Our connection's unique name on the bus; empty while not connected.
    std::string unique_name() const;
    // Ends the thread and closes the connection (tests; the program never stops it).
    void stop();

    struct State;

   private:
    explicit PowerListener(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace kestrava
