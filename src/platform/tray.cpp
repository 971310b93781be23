#include "platform/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <mutex>

#include "platform/gtk_thread.h"

namespace kestrava {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// What the GTK side keeps for the life of the process.
struct TrayState {
    TraySetup setup;
    std::shared_ptr<std::atomic<bool>> host;
    AppIndicator* indicator = nullptr;
    GtkMenu* menu = nullptr;
    GtkWidget* secondary = nullptr;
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

void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<TrayState*>(data)->host->store(true);
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<TrayState*>(data)->host->store(false);
}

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
bool watcher_owned() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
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
    g_object_unref(bus);
    return owned;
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
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* secondary = nullptr;
    for (const auto& item : setup.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        g_signal_connect_data(entry, "activate", G_CALLBACK(on_activate),
                              new ItemData{state, item.id}, free_item, GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        gtk_widget_show(entry);
        if (item.id == setup.secondary_id) secondary = entry;
    }
    state->indicator = app_indicator_new_with_path("kestrava", "kestrava-tray",
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                   setup.icon_folder.c_str());
    if (state->indicator == nullptr) {
        status.problem = "the tray indicator could not be made";
        return;
    }
    state->menu = GTK_MENU(menu);
    state->secondary = secondary;
    // Set before the main loop runs again, so before the fallback timer can fire.
    g_object_set_data(G_OBJECT(state->indicator), kStateKey, state);
    AppIndicatorClass* indicator_class = APP_INDICATOR_GET_CLASS(state->indicator);
    indicator_class->fallback = make_fallback_icon;
    indicator_class->unfallback = drop_fallback_icon;
    app_indicator_set_title(state->indicator, setup.title.c_str());
    app_indicator_set_menu(state->indicator, GTK_MENU(menu));
    if (secondary != nullptr)
        app_indicator_set_secondary_activate_target(state->indicator, secondary);
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);
    state->host->store(watcher_owned());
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
    auto* state = new TrayState{std::move(setup), status.host, nullptr};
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
