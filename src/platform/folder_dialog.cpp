/*
 * Shows a folder chooser on the GTK thread and reports the choice through a callback. The request
 * and callback move into the posted work, then into a heap record that travels as the signal's
 * user data until the response handler takes it back.
 */
#include "platform/folder_dialog.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#include "platform/gtk_thread.h"

namespace kestrava {

namespace {

struct OpenChooser {
    GtkFileChooserNative* chooser = nullptr;
    FolderDialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes ownership back from the signal data, so the record is freed on every way out.
    std::unique_ptr<OpenChooser> open(static_cast<OpenChooser*>(data));
    std::optional<std::filesystem::path> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = std::filesystem::path(name);
            g_free(name);
        }
    }
    // Disconnected before the record is freed, so no further response can reach it. Destroying the
    // dialog does not drop the reference from its creation; the unref does.
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_native_dialog_destroy(dialog);
    g_object_unref(open->chooser);
    // The callback runs last, with the chooser gone, and its exceptions must not pass into GTK's C
    // code.
    try {
        open->done(std::move(folder));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folder chooser: %s\n", e.what());
    }
}

void show_chooser(const FolderDialogRequest& request, FolderDialogDone done) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Выбрать", "Отмена");
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_local_only(as_chooser, TRUE);
    std::error_code error;
    if (!request.start.empty() && std::filesystem::is_directory(request.start, error))
        gtk_file_chooser_set_current_folder(as_chooser, request.start.c_str());
    auto* open = new OpenChooser{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

bool pick_folder(FolderDialogRequest request, FolderDialogDone done) {
    // Mutable so that the callback can be moved out, which suits work that runs once.
    return run_on_gtk_thread([request = std::move(request), done = std::move(done)]() mutable {
        show_chooser(request, std::move(done));
    });
}

}  // namespace kestrava
