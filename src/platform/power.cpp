/*
 * Watches the system bus for logind's sleep signal on a thread with its own GLib context, and
 * calls the handler before sleep and after waking. start() launches the thread, which connects,
 * subscribes and runs the loop; once logind's name has an owner, a delay lock is requested. The
 * lock is given up after the handler has dealt with Suspend and requested again on Resume. A lost
 * or unreachable bus leads to a new attempt every few seconds. Other threads read the state
 * through atomics and, for the bus name, under a mutex.
 */
#include "platform/power.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/unique_fd.h"

namespace kestrava {

namespace {

constexpr const char* kLoginName = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr gint kInhibitTimeoutMs = 2000;
constexpr guint kBusRetrySeconds = 5;

}  // namespace

// The signal must come from the unique name that owns logind's name now; with no known owner
// nothing is accepted. going_to_sleep means something only for the (b) signature, hence that test.
std::optional<PowerEvent> sleep_signal_event(std::string_view sender, std::string_view login_owner,
                                             std::string_view signature, bool going_to_sleep) {
    if (login_owner.empty() || sender != login_owner || signature != "(b)") return std::nullopt;
    return going_to_sleep ? PowerEvent::Suspend : PowerEvent::Resume;
}

// Shared by the PowerListener and its thread, so it lives until both have let go.
struct PowerListener::State {
    Handler handler;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    std::atomic<bool> active{false};
    std::atomic<bool> lock_held{false};
    std::atomic<bool> running{false};
    mutable std::mutex name_mutex;
    std::string unique_name;

    // Used on the listener's thread only.
    GDBusConnection* connection = nullptr;
    gulong closed_handler = 0;
    guint subscription = 0;
    guint watch = 0;
    std::string owner;
    UniqueFd delay_lock;
    bool refusal_said = false;

    ~State() {
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }
};

namespace {

using State = PowerListener::State;

void connect_bus(State& s);

// Closing the descriptor is what tells logind the delay is over.
void release_lock(State& s) {
    s.delay_lock.reset();
    s.lock_held = false;
}

void take_lock(State& s) {
    // A lock already held is kept, so a Resume without a Suspend before it asks for no second one.
    if (s.delay_lock || !s.connection) return;
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    const std::string who(kInhibitWho);
    const std::string why(kInhibitWhy);
    // This blocks the listener's thread for up to 2000 ms, during which no signal is handled.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        s.connection, kLoginName, kLoginPath, kLoginManager, "Inhibit",
        g_variant_new("(ssss)", "sleep", who.c_str(), why.c_str(), "delay"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kInhibitTimeoutMs, nullptr, &fds, nullptr, &error);
    int fd = -1;
    if (reply) {
        // The reply carries an index into the descriptor list; the list hands out a duplicate,
        // which stays open after the list is released.
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        if (fds) fd = g_unix_fd_list_get(fds, index, &error);
        g_variant_unref(reply);
    }
    if (fds) g_object_unref(fds);
    if (fd < 0) {
        // A refusal can repeat with each Resume or new owner, so only the first is printed.
        if (!s.refusal_said) {
            std::fprintf(stderr, "kestrava: logind не дал задержать сон: %s\n",
                         error ? error->message : "нет дескриптора");
            s.refusal_said = true;
        }
        if (error) g_error_free(error);
        return;
    }
    if (error) g_error_free(error);
    s.delay_lock = UniqueFd(fd);
    s.lock_held = true;
}

void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    State& s = *static_cast<State*>(data);
    s.owner = owner ? owner : "";
    release_lock(s);  // a lock of an earlier owner means nothing to the new one
    take_lock(s);
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    State& s = *static_cast<State*>(data);
    s.owner.clear();
    release_lock(s);
}

void on_sleep_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                     const gchar*, GVariant* parameters, gpointer data) {
    State& s = *static_cast<State*>(data);
    const char* signature = parameters ? g_variant_get_type_string(parameters) : "";
    gboolean going = FALSE;
    // GLib requires the format to match the value's type, so the signature is tested before
    // unpacking.
    if (std::string_view(signature) == "(b)") g_variant_get(parameters, "(b)", &going);
    const std::optional<PowerEvent> event =
        sleep_signal_event(sender ? sender : "", s.owner, signature, going != FALSE);
    if (!event) return;
    // An exception must not pass through GLib's C frames, and catching it here also lets the lock
    // step below run.
    try {
        s.handler(*event);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrava: сон и пробуждение: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kestrava: сон и пробуждение: неизвестная ошибка\n");
    }
    // The lock goes only after the handler returns, which gives its work time before sleep, within
    // logind's own limit.
    if (*event == PowerEvent::Suspend) {
        release_lock(s);
    } else {
        take_lock(s);
    }
}

// One timer per call: it removes itself, and connect_bus() sets a new one if it fails again. It is
// attached to the listener's context, so the retry runs on that thread.
void schedule_retry(State& s) {
    GSource* source = g_timeout_source_new_seconds(kBusRetrySeconds);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            connect_bus(*static_cast<State*>(data));
            return G_SOURCE_REMOVE;
        },
        &s, nullptr);
    g_source_attach(source, s.context);
    g_source_unref(source);
}

void disconnect_bus(State& s) {
    release_lock(s);
    s.owner.clear();
    if (!s.connection) return;
    if (s.watch) g_bus_unwatch_name(s.watch);
    if (s.subscription) g_dbus_connection_signal_unsubscribe(s.connection, s.subscription);
    // With this handler gone, the close below cannot reach on_closed() and start a retry.
    if (s.closed_handler) g_signal_handler_disconnect(s.connection, s.closed_handler);
    s.watch = 0;
    s.subscription = 0;
    s.closed_handler = 0;
    g_dbus_connection_close_sync(s.connection, nullptr, nullptr);
    g_object_unref(s.connection);
    s.connection = nullptr;
    s.active = false;
    std::lock_guard lock(s.name_mutex);
    s.unique_name.clear();
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    State& s = *static_cast<State*>(data);
    disconnect_bus(s);
    schedule_retry(s);
}

void connect_bus(State& s) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    GDBusConnection* connection = nullptr;
    if (address) {
        // A private connection instead of the process-wide one, so closing it affects no other
        // user of the bus.
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (error) g_error_free(error);
    if (!connection) {
        schedule_retry(s);
        return;
    }
    // With this set to TRUE, GLib would end the process when the bus goes away; here on_closed()
    // handles that.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    s.connection = connection;
    s.closed_handler = g_signal_connect(connection, "closed", G_CALLBACK(on_closed), &s);
    s.subscription = g_dbus_connection_signal_subscribe(
        connection, kLoginName, kLoginManager, "PrepareForSleep", kLoginPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_sleep_signal, &s, nullptr);
    s.watch = g_bus_watch_name_on_connection(connection, kLoginName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             on_appeared, on_vanished, &s, nullptr);
    {
        std::lock_guard lock(s.name_mutex);
        const gchar* name = g_dbus_connection_get_unique_name(connection);
        s.unique_name = name ? name : "";
    }
    // active means that the bus is connected; the lock follows only when the loop runs
    // on_appeared().
    s.active = true;
}

void listener_thread(std::shared_ptr<State> s) {
    try {
        // GDBus delivers callbacks to the context that is thread-default at the time of
        // subscribing, so this must come before connect_bus().
        g_main_context_push_thread_default(s->context);
        connect_bus(*s);
        g_main_loop_run(s->loop);
        disconnect_bus(*s);
        // Let the sources of the closed connection finish in this context.
        while (g_main_context_iteration(s->context, FALSE)) {
        }
        g_main_context_pop_thread_default(s->context);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrava: слежение за сном остановлено: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kestrava: слежение за сном остановлено\n");
    }
    s->running = false;
}

}  // namespace

PowerListener::PowerListener(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<PowerListener> PowerListener::start(Handler handler) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    // Set before the thread starts, so it cannot overwrite the false the thread writes at its end.
    state->running = true;
    state->thread = std::thread(listener_thread, state);
    return std::shared_ptr<PowerListener>(new PowerListener(std::move(state)));
}

PowerListener::~PowerListener() { stop(); }

bool PowerListener::active() const { return state_->active; }
bool PowerListener::holds_delay_lock() const { return state_->lock_held; }
bool PowerListener::running() const { return state_->running; }

std::string PowerListener::unique_name() const {
    std::lock_guard lock(state_->name_mutex);
    return state_->unique_name;
}

// A second call returns at once, since the thread is joined already. Not to be called from the
// handler, which runs on the very thread that is joined here.
void PowerListener::stop() {
    if (!state_->thread.joinable()) return;
    // Quit from inside the loop, so a stop that comes before the loop runs still ends it.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    state_->thread.join();
}

}  // namespace kestrava
