/*
 * Shows a native folder chooser without blocking and hands its answer to a C callback. Each call
 * makes a heap request that travels as the signal's data; the response handler answers it, then
 * frees both request and chooser. The chooser shown last is also kept in a file-wide pointer for
 * tests.
 */
#include <gtk/gtk.h>

#include "desktop/bridge/BridgeInternals.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"
#include "platform/glib/GOwned.hpp"

namespace {

struct FolderRequest {
    void (*callback)(const char*, void*);
    void* context;
};

GtkNativeDialog* showing = nullptr;

void folderResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* request = static_cast<FolderRequest*>(data);
    quorvel::glib::GChars path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
            // Null for a folder without a local path, which the callback then sees like a cancel.
            path.reset(g_file_get_path(file));
            g_object_unref(file);
        }
    }
    // Exactly once: the handler goes before anything else can answer again.
    g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(folderResponse), data);
    // A newer chooser may have taken this place, and then its entry stays.
    if (showing == dialog) {
        showing = nullptr;
    }
    // The callback must copy the path: it is freed when this handler returns.
    request->callback(path.get(), request->context);
    delete request;
    gtk_native_dialog_destroy(dialog);
    // Drops the reference that gtk_file_chooser_native_new gave the caller.
    g_object_unref(dialog);
}

}  // namespace

namespace quorvel::bridge {
GtkNativeDialog* pendingFolderChooser() {
    return showing;
}
}  // namespace quorvel::bridge

extern "C" void quorvel_choose_folder(void (*callback)(const char* path, void* context),
                                      void* context) {
    if (callback == nullptr) {
        return;
    }
    GtkWindow* parent = nullptr;
    if (GtkApplication* app = quorvel::bridge::defaultGtkApplication(); app != nullptr) {
        parent = gtk_application_get_active_window(app);
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Choose folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose", "Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
    auto* request = new FolderRequest{callback, context};
    g_signal_connect(chooser, "response", G_CALLBACK(folderResponse), request);
    showing = GTK_NATIVE_DIALOG(chooser);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}
