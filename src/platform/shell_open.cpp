/*
 * Turns a target into a URI that passes a small allow-list and hands it to the desktop's default
 * application, or asks the file manager over D-Bus to select a file. The second path is a chain of
 * asynchronous steps on the GTK thread: start_show_items finds the bus address, on_bus_connected
 * sends the call and on_show_items_done closes the connection. One heap-allocated ShowItemsCall
 * travels along the chain, owned by one step at a time. A failure at any of these steps falls back
 * to opening the parent folder.
 */
#include "platform/shell_open.h"

#include <gio/gio.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/gtk_thread.h"

namespace kestrava {

namespace {

constexpr int kShowItemsTimeoutMs = 5000;

bool starts_with_scheme(std::string_view text, std::string_view scheme) {
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (g_ascii_tolower(text[i]) != scheme[i]) return false;
    }
    return true;
}

std::string file_uri(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return text;
}

// Goes through open_folder, so the fallback also creates the folder if it is missing.
void open_parent_folder(const std::filesystem::path& file) { open_folder(file.parent_path()); }

struct ShowItemsCall {
    std::filesystem::path file;
    std::string uri;
};

void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the ownership released when the call was sent, so the record is freed on both
    // outcomes.
    std::unique_ptr<ShowItemsCall> call(static_cast<ShowItemsCall*>(data));
    auto* connection = G_DBUS_CONNECTION(source);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
    } else {
        std::fprintf(stderr, "show in folder: %s\n", error->message);
        g_error_free(error);
        open_parent_folder(call->file);
    }
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    // Drops the reference obtained in on_bus_connected, which was kept alive until the reply
    // arrived.
    g_object_unref(connection);
}

void on_bus_connected(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ShowItemsCall> call(static_cast<ShowItemsCall*>(data));
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "show in folder: %s\n", error->message);
        g_error_free(error);
        open_parent_folder(call->file);
        return;
    }
    // Losing this connection must not terminate the whole program.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    const char* uris[] = {call->uri.c_str(), nullptr};
    // The variant copies the strings, so it does not depend on call->uri afterwards; its floating
    // reference is consumed by the call below.
    GVariant* args = g_variant_new("(^ass)", uris, "");
    g_dbus_connection_call(connection, "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           "ShowItems", args, nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
                           nullptr, on_show_items_done, call.release());
}

// Runs on the GTK thread. A connection of our own, so the call never shares (or
// closes) another part's session connection.
void start_show_items(std::unique_ptr<ShowItemsCall> call) {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        std::fprintf(stderr, "show in folder: %s\n", error->message);
        g_error_free(error);
        open_parent_folder(call->file);
        return;
    }
    // The message bus flag makes GIO perform the Hello exchange that a bus requires before it
    // accepts other calls.
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, on_bus_connected, call.release());
    g_free(address);
}

}  // namespace

std::optional<std::string> shell_uri(std::string_view target) {
    if (starts_with_scheme(target, "https://") || starts_with_scheme(target, "file://")) {
        return std::string(target);
    }
    if (!target.empty() && target.front() == '/') return file_uri(std::filesystem::path(target));
    return std::nullopt;
}

bool open_in_shell(std::string_view target) {
    const auto uri = shell_uri(target);
    if (!uri) {
        std::fprintf(stderr, "open: refused target \"%.*s\"\n", static_cast<int>(target.size()),
                     target.data());
        return false;
    }
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &error) != FALSE;
    if (!launched) {
        std::fprintf(stderr, "open %s: %s\n", uri->c_str(),
                     error != nullptr ? error->message : "no application");
        if (error != nullptr) g_error_free(error);
    }
    return launched;
}

void open_with_explorer(std::string_view target) { open_in_shell(target); }

void open_folder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) {
        std::fprintf(stderr, "open folder: refused relative path \"%s\"\n", folder.c_str());
        return;
    }
    std::error_code ignored;
    // If creation fails, opening is still tried and reports its own error.
    std::filesystem::create_directories(folder, ignored);
    open_in_shell(folder.native());
}

void show_in_explorer(const std::filesystem::path& file) {
    if (!file.is_absolute()) {
        std::fprintf(stderr, "show in folder: refused relative path \"%s\"\n", file.c_str());
        return;
    }
    const ShowItemsCall call{file, file_uri(file)};
    // The work holds its own copy of the path and URI, because the caller's file may be gone by
    // the time it runs.
    auto work = [call] { start_show_items(std::make_unique<ShowItemsCall>(call)); };
    if (!run_on_gtk_thread(std::move(work))) open_parent_folder(file);
}

}  // namespace kestrava
