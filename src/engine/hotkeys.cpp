/*
 * Key state is turned into one-shot actions on a single thread, which tries run_hotkey_events
 * first and falls back to run_hotkey_poll when the server has no raw events. Both loops copy the
 * settings, pass them with a key query through suspended_or_edges and hand what fired to loop.act.
 * HotkeyPollState belongs to that thread and needs no lock; other threads reach it through the
 * engine's stop and suspension flags, the locked settings and the wake event. The event loop may
 * sleep without a time-out, so a change to those must be followed by a wake.
 */
#include "engine/hotkeys.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/recording.h"
#include "engine/replay_save.h"
#include "notify/notify.h"
#include "platform/key_events.h"
#include "platform/keys.h"

namespace kestrava {

HotkeyValues hotkey_values(const Settings& s) {
    HotkeyValues v;
    v.hk_key = s.hk_key;
    v.hk_ctrl = s.hk_ctrl;
    v.hk_alt = s.hk_alt;
    v.hk_shift = s.hk_shift;
    v.rk_key = s.rk_key;
    v.rk_ctrl = s.rk_ctrl;
    v.rk_alt = s.rk_alt;
    v.rk_shift = s.rk_shift;
    v.uk_key = s.uk_key;
    v.uk_ctrl = s.uk_ctrl;
    v.uk_alt = s.uk_alt;
    v.uk_shift = s.uk_shift;
    v.ptt_key = s.ptt_key;
    return v;
}

bool combination_down(const KeyQuery& is_down, std::uint32_t key, bool ctrl, bool alt, bool shift) {
    // Unrequested modifiers do not block a combination: with one action on a key alone and another
    // on Ctrl with that key, pressing Ctrl and the key fires both.
    if (key == 0 || !is_down(key)) return false;
    if (ctrl && !is_down(kVkControl)) return false;
    if (alt && !is_down(kVkMenu)) return false;
    if (shift && !is_down(kVkShift)) return false;
    return true;
}

HotkeyFires combination_edges(const HotkeyValues& v, const KeyQuery& is_down,
                              HotkeyPollState& state) {
    HotkeyFires fires;
    // The previous state is written on every pass, fired or not. Readings of up, down, down, up,
    // down therefore fire on the second and the fifth only.
    auto edge = [&](bool pressed, bool& previous) {
        const bool fired = pressed && !previous;
        previous = pressed;
        return fired;
    };
    fires.save = edge(combination_down(is_down, v.hk_key, v.hk_ctrl, v.hk_alt, v.hk_shift),
                      state.hk_pressed);
    fires.save_upload = edge(combination_down(is_down, v.uk_key, v.uk_ctrl, v.uk_alt, v.uk_shift),
                             state.uk_pressed);
    fires.record = edge(combination_down(is_down, v.rk_key, v.rk_ctrl, v.rk_alt, v.rk_shift),
                        state.rk_pressed);
    return fires;
}

void run_hotkey_actions(const std::shared_ptr<Engine>& engine, HotkeyFires fires) {
    if (fires.save) request_replay_save(engine, false);
    if (fires.save_upload) request_replay_save(engine, true);
    if (fires.record) {
        try {
            // The toggle gets its own thread so that it cannot hold up key handling, and the
            // copied shared_ptr keeps the engine alive for as long as it runs. Failure to create a
            // thread throws, and is caught here so the hotkey loop goes on.
            std::thread(toggle_recording_thread, engine).detach();
        } catch (const std::exception& e) {
            play_sound(false);
            std::fprintf(stderr, "kestrava: поток записи не запущен: %s\n", e.what());
        }
    }
}

HotkeyFires suspended_or_edges(const HotkeyValues& values, bool suspended, const KeyQuery& is_down,
                               HotkeyPollState& state) {
    if (suspended) {
        // The first pass after the suspension replaces these with the real states, so a key that
        // is up by then can fire on its next press.
        state.hk_pressed = state.uk_pressed = state.rk_pressed = true;
        return {};
    }
    return combination_edges(values, is_down, state);
}

HotkeyFires poll_hotkeys_once(Engine& engine, const KeyQuery& is_down, HotkeyPollState& state) {
    const bool suspended = engine.hotkeys_suspended.load(std::memory_order_relaxed);
    // The lock is a temporary that ends with this statement, so the key queries and actions run
    // without holding the settings.
    const HotkeyValues values = hotkey_values(*engine.settings.lock());
    engine.ptt_down->store(values.ptt_key != 0 && is_down(values.ptt_key),
                           std::memory_order_relaxed);
    return suspended_or_edges(values, suspended, is_down, state);
}

void hotkey_batch(const HotkeyValues& values, bool suspended, std::span<const InputEvent> events,
                  HeldInputs& held, HotkeyPollState& state,
                  const std::function<void(HotkeyFires)>& step) {
    const KeyQuery is_down = [&held](std::uint32_t vk) { return held.is_down(vk); };
    // This step comes before any event, so it still runs when the wake brought none, as after a
    // changed setting or an expired deadline.
    step(suspended_or_edges(values, suspended, is_down, state));
    for (const InputEvent& event : events) {
        apply_input(held, event);
        step(suspended_or_edges(values, suspended, is_down, state));
    }
}

bool PushToTalkLatch::update(bool held, Clock::time_point now) {
    // Only the change from released to held sets the time, so holding the key does not extend the
    // minimum.
    if (held && !held_) pressed_at_ = now;
    held_ = held;
    // For a press at 0 ms released at 10 ms, the flag stays up until an update at 50 ms or later.
    // After a hold of 200 ms it drops at once.
    down_ = held || (down_ && now - pressed_at_ < kPushToTalkMinimum);
    return down_;
}

std::optional<PushToTalkLatch::Clock::time_point> PushToTalkLatch::deadline() const {
    // A timer is needed only after an early release; while the key is held, its release arrives as
    // an event.
    if (down_ && !held_) return pressed_at_ + kPushToTalkMinimum;
    return std::nullopt;
}

void wake_hotkeys(Engine& engine) { engine.hotkey_wake->wake(); }

namespace {

// Milliseconds until `deadline` for poll, rounded up so the wake comes after it; -1
// (no time-out) without one.
int poll_timeout(std::optional<std::chrono::steady_clock::time_point> deadline,
                 std::chrono::steady_clock::time_point now) {
    if (!deadline) return -1;
    if (*deadline <= now) return 0;
    // Rounding down would turn a remaining 0.4 ms into 0 and make the loop spin until the
    // deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    // The cap keeps the value within an int; waking early is harmless because the loop computes
    // the time-out again.
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

HotkeyLoopEnd run_hotkey_events(Engine& engine, KeyEvents& events, const HotkeyLoop& loop) {
    using Clock = std::chrono::steady_clock;
    WakeEvent& wake = *engine.hotkey_wake;
    HeldInputs held;
    HotkeyPollState state;
    PushToTalkLatch ptt;
    // Being due already, this makes the first pass open the connection.
    std::optional<Clock::time_point> reconnect_at = Clock::now();
    std::vector<InputEvent> batch;
    for (;;) {
        // Cleared before anything is looked at, so a change made from here on wakes
        // the next sleep.
        wake.clear();
        if (engine.hotkeys_stop.load()) return HotkeyLoopEnd::Stopped;
        if (!events.is_open() && reconnect_at && Clock::now() >= *reconnect_at) {
            switch (events.open()) {
                case KeyEvents::Opened::Events:
                    reconnect_at.reset();
                    break;
                case KeyEvents::Opened::NoRawEvents:
                    return HotkeyLoopEnd::NoRawEvents;
                case KeyEvents::Opened::NoDisplay:
                    reconnect_at = Clock::now() + loop.reconnect_pause;
                    break;
            }
        }
        batch.clear();
        // A lost connection keeps the held set as it was until the next connection's
        // reading replaces it.
        if (events.is_open() && !events.read(batch)) {
            reconnect_at = Clock::now() + loop.reconnect_pause;
        }

        const bool suspended = engine.hotkeys_suspended.load(std::memory_order_relaxed);
        const HotkeyValues values = hotkey_values(*engine.settings.lock());
        // A press and release read in one batch share this time, so the push-to-talk minimum runs
        // in full from here.
        const auto now = Clock::now();
        hotkey_batch(values, suspended, batch, held, state, [&](HotkeyFires fires) {
            // The latch is updated after each event, not once per batch, or a tap that begins and
            // ends within the batch would go unseen.
            engine.ptt_down->store(ptt.update(held.is_down(values.ptt_key), now),
                                   std::memory_order_relaxed);
            if (fires != HotkeyFires{}) loop.act(fires);
        });
        if (!batch.empty()) engine.held_inputs.set(held);

        std::optional<Clock::time_point> deadline = ptt.deadline();
        if (reconnect_at && (!deadline || *reconnect_at < *deadline)) deadline = reconnect_at;
        // The clock is read again because the actions above may have taken time.
        int timeout = poll_timeout(deadline, Clock::now());
        // Without an eventfd the suspension and the stop are looked at every 15 ms.
        if (wake.fd() < 0 && (timeout < 0 || timeout > 15)) timeout = 15;
        // poll ignores an entry with a negative descriptor, so the same array serves without an
        // eventfd.
        pollfd fds[] = {{wake.fd(), POLLIN, 0}, {events.fd(), POLLIN, 0}};
        // A failing poll returns at once; the sleep keeps a lasting error from becoming a busy
        // loop. An interrupting signal just starts the next pass.
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
}

void run_hotkey_poll(Engine& engine, const HotkeyLoop& loop) {
    KeyState keys;
    const KeyQuery is_down = [&keys](std::uint32_t vk) { return keys.is_down(vk); };
    HotkeyPollState state;
    while (!engine.hotkeys_stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        keys.begin_poll();
        const HotkeyFires fires = poll_hotkeys_once(engine, is_down, state);
        keys.end_poll();
        if (fires != HotkeyFires{}) loop.act(fires);
    }
}

void hotkey_thread(std::shared_ptr<Engine> engine) {
    // Linux allows at most 15 characters in a thread name.
    pthread_setname_np(pthread_self(), "kestrava-keys");
    HotkeyLoop loop;
    loop.act = [&engine](HotkeyFires fires) { run_hotkey_actions(engine, fires); };
    KeyEvents events;
    if (run_hotkey_events(*engine, events, loop) == HotkeyLoopEnd::Stopped) return;
    events.close();
    std::fprintf(stderr,
                 "kestrava: сервер X не даёт сырых событий XInput 2.1, клавиши опрашиваются "
                 "каждые 15 мс\n");
    run_hotkey_poll(*engine, loop);
}

void start_hotkey_thread(std::shared_ptr<Engine> engine) {
    std::thread([engine = std::move(engine)]() mutable {
        // An exception leaving a thread's function would terminate the whole process, so
        // everything is caught here.
        try {
            hotkey_thread(std::move(engine));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kestrava: поток клавиш: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "kestrava: поток клавиш завершился с ошибкой\n");
        }
    }).detach();
}

}  // namespace kestrava
