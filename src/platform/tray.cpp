#include "platform/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <utility>

#include "platform/gtk_thread.h"
#include "platform/tray_registration.h"

namespace kestrava {

namespace {

using namespace std::chrono_literals;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemId = "kestrava";
// While a host is there and our item is not yet on its list, the list is read this
// often; the indicator is made again after the first wait, then after doubling ones.
constexpr guint kCheckEveryMs = 1000;
constexpr std::chrono::milliseconds kFirstRetry = 3s;
constexpr std::chrono::milliseconds kMostRetry = 60s;

// What the GTK side keeps for the life of the process.
struct TrayState {
    TraySetup setup;
    std::shared_ptr<std::atomic<bool>> host;
    AppIndicator* indicator = nullptr;
    GtkMenu* menu = nullptr;  // one reference of ours, so it outlives an indicator
    GtkWidget* secondary = nullptr;
    GDBusConnection* bus = nullptr;  // the shared session connection the indicator uses
    guint check_timer = 0;
    bool confirmed = false;  // our item is on the current watcher's list
    bool asking = false;
    gint64 retry_at = 0;  // g_get_monotonic_time() units
    std::chrono::milliseconds retry_wait{0};
};

constexpr const char* kStateKey = "kestrava-tray-state";

struct ItemData {
    TrayState* state;
    std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    if (item->state->setup.on_item) item->state->setup.on_item(item->id);
}

void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// Without a StatusNotifier host the indicator falls back to a classic (XEmbed) tray icon.
// The library's own fallback looks the icon up through our theme folder and, doing so,
// reads past the end of GTK's icon search path, which now and then crashes the program.
// Ours loads the PNG directly: a left click opens what a middle click on the indicator
// would, a right click shows the menu.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void on_icon_activate(GtkStatusIcon*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    if (state->secondary != nullptr) gtk_menu_item_activate(GTK_MENU_ITEM(state->secondary));
}

void on_icon_menu(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    gtk_menu_popup(state->menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                   time);
}

GtkStatusIcon* make_fallback_icon(AppIndicator* indicator) {
    auto* state = static_cast<TrayState*>(g_object_get_data(G_OBJECT(indicator), kStateKey));
    if (state == nullptr) return nullptr;
    const std::filesystem::path png = state->setup.icon_folder / "kestrava-tray.png";
    GtkStatusIcon* icon = gtk_status_icon_new_from_file(png.c_str());
    gtk_status_icon_set_title(icon, state->setup.title.c_str());
    gtk_status_icon_set_tooltip_text(icon, state->setup.title.c_str());
    g_signal_connect(icon, "activate", G_CALLBACK(on_icon_activate), state);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_icon_menu), state);
    gtk_status_icon_set_visible(icon, TRUE);
    return icon;
}

// Called when a host appears after the fallback was made, and when the indicator goes.
void drop_fallback_icon(AppIndicator*, GtkStatusIcon* icon) {
    if (icon == nullptr) return;
    g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_icon_activate), nullptr);
    g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_icon_menu), nullptr);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

// Asks the session bus once whether the watcher has an owner.
bool watcher_owned(GDBusConnection* bus) {
    if (bus == nullptr) return false;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    bool owned = false;
    if (answer != nullptr) {
        gboolean value = FALSE;
        g_variant_get(answer, "(b)", &value);
        owned = value != FALSE;
        g_variant_unref(answer);
    }
    if (error != nullptr) g_error_free(error);
    return owned;
}

bool make_indicator(TrayState* state) {
    const auto& setup = state->setup;
    AppIndicator* indicator = app_indicator_new_with_path(kItemId, "kestrava-tray",
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          setup.icon_folder.c_str());
    if (indicator == nullptr) return false;
    // Set before the main loop runs again, so before the fallback timer can fire.
    g_object_set_data(G_OBJECT(indicator), kStateKey, state);
    AppIndicatorClass* indicator_class = APP_INDICATOR_GET_CLASS(indicator);
    indicator_class->fallback = make_fallback_icon;
    indicator_class->unfallback = drop_fallback_icon;
    app_indicator_set_title(indicator, setup.title.c_str());
    app_indicator_set_menu(indicator, state->menu);
    if (state->secondary != nullptr)
        app_indicator_set_secondary_activate_target(indicator, state->secondary);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    state->indicator = indicator;
    return true;
}

// Takes the indicator off the bus for good: its item and menu objects are unexported
// and its name watch ends. Run explicitly, since a failed registration inside the
// library can leave references behind that a plain unref would not drop.
void retire_indicator(TrayState* state) {
    AppIndicator* old = std::exchange(state->indicator, nullptr);
    if (old == nullptr) return;
    g_object_set_data(G_OBJECT(old), kStateKey, nullptr);
    g_object_run_dispose(G_OBJECT(old));
    g_object_unref(old);
}

std::vector<std::string> registered_items(GVariant* answer) {
    std::vector<std::string> items;
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    if (value == nullptr) return items;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        const gchar* item = nullptr;
        while (g_variant_iter_next(&iter, "&s", &item)) items.emplace_back(item);
    }
    g_variant_unref(value);
    return items;
}

void on_watcher_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    state->asking = false;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    std::vector<std::string> items;
    if (answer != nullptr) {
        items = registered_items(answer);
        g_variant_unref(answer);
    }
    if (error != nullptr) g_error_free(error);
    if (tray_item_listed(items, g_dbus_connection_get_unique_name(state->bus))) {
        state->confirmed = true;
        return;
    }
    if (!state->host->load() || g_get_monotonic_time() < state->retry_at) return;
    // The library registers once per watcher owner and never again: a registration
    // that failed or a watcher proxy it never made leaves the item off for good.
    std::fprintf(stderr, "tray: the item is not on the StatusNotifier watcher; made again\n");
    retire_indicator(state);
    if (!make_indicator(state)) std::fprintf(stderr, "tray: the indicator could not be made\n");
    state->retry_wait = next_tray_retry(state->retry_wait, kFirstRetry, kMostRetry);
    state->retry_at =
        g_get_monotonic_time() +
        std::chrono::duration_cast<std::chrono::microseconds>(state->retry_wait).count();
}

gboolean on_check(gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    if (state->confirmed || !state->host->load()) {
        state->check_timer = 0;
        return G_SOURCE_REMOVE;
    }
    if (!state->asking) {
        state->asking = true;
        g_dbus_connection_call(
            state->bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_watcher_answer, state);
    }
    return G_SOURCE_CONTINUE;
}

// A watcher (new or first) is there: follow our item onto its list.
void start_checking(TrayState* state) {
    if (state->bus == nullptr) return;
    state->confirmed = false;
    state->retry_wait = next_tray_retry({}, kFirstRetry, kMostRetry);
    state->retry_at =
        g_get_monotonic_time() +
        std::chrono::duration_cast<std::chrono::microseconds>(state->retry_wait).count();
    if (state->check_timer == 0) state->check_timer = g_timeout_add(kCheckEveryMs, on_check, state);
}

void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    state->host->store(true);
    start_checking(state);
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<TrayState*>(data)->host->store(false);
}

// On the GTK thread.
void build(TrayState* state, TrayStatus& status) {
    const auto& setup = state->setup;
    if (mkdir(setup.icon_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        status.problem = "no folder for the tray icon";
        return;
    }
    if (!write_tray_png(setup.icon_folder / "kestrava-tray.png", setup.icon_rgba,
                        setup.icon_size)) {
        status.problem = "the tray icon could not be written";
        return;
    }
    // Our own session connection first: the indicator then finds the shared one made.
    GError* error = nullptr;
    state->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (state->bus == nullptr) {
        std::fprintf(stderr, "tray: no session bus (%s)\n",
                     error != nullptr ? error->message : "unknown");
    }
    if (error != nullptr) g_error_free(error);
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    GtkWidget* secondary = nullptr;
    for (const auto& item : setup.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        g_signal_connect_data(entry, "activate", G_CALLBACK(on_activate),
                              new ItemData{state, item.id}, free_item, GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        gtk_widget_show(entry);
        if (item.id == setup.secondary_id) secondary = entry;
    }
    state->menu = GTK_MENU(menu);
    state->secondary = secondary;
    if (!make_indicator(state)) {
        status.problem = "the tray indicator could not be made";
        return;
    }
    state->host->store(watcher_owned(state->bus));
    g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                     on_vanished, state, nullptr);
    status.built = true;
}

}  // namespace

bool write_tray_png(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgba,
                    int size) {
    if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4) return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size,
                                                 size, size * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return false;
    const std::filesystem::path temp = file.string() + ".tmp";
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, temp.c_str(), "png", &error, nullptr) != FALSE;
    g_object_unref(pixbuf);
    if (error != nullptr) g_error_free(error);
    if (!saved) {
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

TrayStatus start_tray(TraySetup setup, std::chrono::milliseconds limit) {
    TrayStatus status;
    if (!start_gtk_thread()) {
        status.problem = "GTK could not start";
        return status;
    }
    // Lives for the process: the indicator and its callbacks point at it.
    auto* state = new TrayState;
    state->setup = std::move(setup);
    state->host = status.host;
    auto done = std::make_shared<std::promise<TrayStatus>>();
    auto answer = done->get_future();
    const bool queued = run_on_gtk_thread([state, done] {
        TrayStatus built;
        built.host = state->host;
        build(state, built);
        done->set_value(std::move(built));
    });
    if (!queued) {
        status.problem = "GTK is not running";
        return status;
    }
    if (answer.wait_for(limit) != std::future_status::ready) {
        status.problem = "the tray did not answer in time";
        return status;
    }
    return answer.get();
}

}  // namespace kestrava
