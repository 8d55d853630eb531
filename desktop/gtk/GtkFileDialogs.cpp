/*
 * Shows native file choosers, passes URLs to and from the desktop, and reveals files in the file
 * manager. A dialog or reveal keeps its state in a heap record handed to a GLib callback, which
 * takes ownership, finishes the request and frees the record. Open and save share showDialog,
 * whose response handler collects the URLs; save then narrows the list to one. A reveal runs
 * dbus-send beside a timer, and the end of that process decides whether the folder is opened
 * instead.
 */
#include "desktop/gtk/GtkFileDialogs.hpp"

#include <memory>
#include <utility>

#include "platform/glib/GRef.hpp"

namespace quorvel::gtk {

namespace {

constexpr const char* kDbusSend = "/usr/bin/dbus-send";

GtkWindow* parentWindow(GtkWindow* window) {
    if (window != nullptr) {
        return window;
    }
    GApplication* application = g_application_get_default();
    if (application != nullptr && GTK_IS_APPLICATION(application)) {
        // GTK owns this list, most recently focused window first, so it isn't freed here.
        GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
        return windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
    }
    return nullptr;
}

// The chosen files' URLs, in the chooser's order; files without a local path left out.
std::vector<std::string> chosenUrls(GtkFileChooser* chooser) {
    std::vector<std::string> urls;
    auto files = glib::GRef<GListModel>::adopt(gtk_file_chooser_get_files(chooser));
    for (guint i = 0; files && i < g_list_model_get_n_items(files.get()); ++i) {
        auto file = glib::GRef<GFile>::adopt(G_FILE(g_list_model_get_item(files.get(), i)));
        char* path = g_file_get_path(file.get());
        if (path != nullptr) {
            // Going through the local path gives a file URI with special characters escaped: a
            // space in a name becomes %20.
            char* uri = g_filename_to_uri(path, nullptr, nullptr);
            if (uri != nullptr) {
                urls.emplace_back(uri);
            }
            g_free(uri);
            g_free(path);
        }
    }
    return urls;
}

// One dialog waiting for its response: showDialog makes the record, onResponse frees it. The
// handler id is filled in after connecting, because connecting already needs the record's address.
struct Pending {
    std::function<void(std::optional<std::vector<std::string>>)> answer;
    gulong handler = 0;
};

void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    // The chooser lets go of the closure before it is answered.
    g_signal_handler_disconnect(dialog, pending->handler);
    std::optional<std::vector<std::string>> result;
    if (response == GTK_RESPONSE_ACCEPT) {
        result = chosenUrls(GTK_FILE_CHOOSER(dialog));
    }
    // The answer is moved out so that the record and the dialog are released before it runs. The
    // URLs had to be collected first, as that still needs the dialog.
    auto answer = std::move(pending->answer);
    pending.reset();
    g_object_unref(dialog);
    answer(std::move(result));
}

void showDialog(const FileDialogOptions& options, GtkFileChooserAction action, GtkWindow* window,
                bool multiple, const std::optional<std::string>& name,
                std::function<void(std::optional<std::vector<std::string>>)> answer) {
    // The reference from this call keeps the dialog alive while it is shown; onResponse drops it.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), parentWindow(window), action,
        options.defaultButtonLabel.empty() ? nullptr : options.defaultButtonLabel.c_str(),
        "Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (options.initialDirectory) {
        auto folder =
            glib::GRef<GFile>::adopt(g_file_new_for_uri(options.initialDirectory->c_str()));
        gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
    }
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
        gtk_file_chooser_set_select_multiple(chooser, multiple);
    } else if (name) {
        gtk_file_chooser_set_current_name(chooser, name->c_str());
    }
    auto* pending = new Pending{std::move(answer), 0};
    pending->handler = g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

using UrlHandler = std::function<void(std::string)>;

void onOpen(GApplication*, GFile** files, int count, const char*, gpointer data) {
    // A copy, so the loop has a live handler even if a call drops the connection.
    auto handler = *static_cast<UrlHandler*>(data);
    for (int i = 0; i < count; ++i) {
        char* uri = g_file_get_uri(files[i]);
        if (uri != nullptr) {
            handler(uri);
        }
        g_free(uri);
    }
}

// One reveal in flight: the D-Bus call and its time limit.
struct Reveal {
    std::string folderUrl;
    std::function<void(const std::string&)> openFolder;
    glib::GRef<GSubprocess> process;
    guint timer = 0;
    bool timedOut = false;
};

// Ends the process but frees nothing: the exit completes the pending wait, and onRevealEnded then
// opens the folder. The timer id is cleared because returning G_SOURCE_REMOVE destroys the source,
// and GLib complains when a source that is gone is removed again.
gboolean onRevealTimeout(gpointer data) {
    auto* reveal = static_cast<Reveal*>(data);
    reveal->timer = 0;
    reveal->timedOut = true;
    g_subprocess_force_exit(reveal->process.get());
    return G_SOURCE_REMOVE;
}

void onRevealEnded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    // The timer points at the record, so it must go before the record is freed.
    if (reveal->timer != 0) {
        g_source_remove(reveal->timer);
    }
    GError* error = nullptr;
    // The finish call succeeds only for exit status 0. The flag covers a process that ended well
    // just as its time ran out.
    const bool ok =
        g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, &error) && !reveal->timedOut;
    g_clear_error(&error);
    if (!ok) {
        reveal->openFolder(reveal->folderUrl);
    }
}

}  // namespace

void showOpenDialog(const FileDialogOptions& options, const OpenDialogOptions& open,
                    GtkWindow* window,
                    std::function<void(std::optional<std::vector<std::string>>)> result) {
    showDialog(options, GTK_FILE_CHOOSER_ACTION_OPEN, window, open.allowMultiple, std::nullopt,
               std::move(result));
}

void showSaveDialog(const FileDialogOptions& options, const SaveDialogOptions& save,
                    GtkWindow* window, std::function<void(std::optional<std::string>)> result) {
    showDialog(options, GTK_FILE_CHOOSER_ACTION_SAVE, window, false, save.defaultFileName,
               [result = std::move(result)](std::optional<std::vector<std::string>> urls) {
                   // GTK always has one file for an accepted save; without
                   // one it counts as cancelled.
                   if (!urls || urls->empty()) {
                       result(std::nullopt);
                   } else {
                       result(urls->front());
                   }
               });
}

void openExternalUrl(const std::string& url) {
    gtk_show_uri(nullptr, url.c_str(), GDK_CURRENT_TIME);
}

void setIncomingUrlHandler(GApplication* application, std::function<void(std::string)> handler) {
    // The closure owns the handler and deletes it when the connection ends. A second call adds
    // another handler beside the first, and both then get the URLs.
    g_signal_connect_data(
        application, "open", G_CALLBACK(onOpen), new UrlHandler(std::move(handler)),
        [](gpointer p, GClosure*) { delete static_cast<UrlHandler*>(p); }, GConnectFlags(0));
}

std::string showItemsArgument(const std::string& fileUrl) {
    std::string escaped;
    // dbus-send splits array items at commas: a,b.txt would be taken as two items, a\,b.txt as
    // one.
    for (char c : fileUrl) {
        if (c == ',') {
            escaped += '\\';
        }
        escaped += c;
    }
    return "array:string:" + escaped;
}

std::string parentUrl(const std::string& fileUrl) {
    auto file = glib::GRef<GFile>::adopt(g_file_new_for_uri(fileUrl.c_str()));
    auto parent = glib::GRef<GFile>::adopt(g_file_get_parent(file.get()));
    if (!parent) {
        return fileUrl;
    }
    char* uri = g_file_get_uri(parent.get());
    std::string out = uri != nullptr ? uri : fileUrl;
    g_free(uri);
    return out;
}

void revealFile(const std::string& fileUrl,
                std::function<void(const std::string& folderUrl)> openFolder) {
    auto reveal = std::make_unique<Reveal>();
    reveal->folderUrl = parentUrl(fileUrl);
    reveal->openFolder = std::move(openFolder);
    const std::string items = showItemsArgument(fileUrl);
    // With --print-reply dbus-send waits for the answer, so its exit status tells whether the call
    // worked. The arguments go to the program directly, with no shell to quote for.
    const char* argv[] = {kDbusSend,
                          "--print-reply",
                          "--dest=org.freedesktop.FileManager1",
                          "/org/freedesktop/FileManager1",
                          "org.freedesktop.FileManager1.ShowItems",
                          items.c_str(),
                          "string:",
                          nullptr};
    GError* error = nullptr;
    reveal->process = glib::GRef<GSubprocess>::adopt(g_subprocess_newv(
        argv,
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
        &error));
    // If the program can't be started, the folder opens before revealFile returns.
    if (!reveal->process) {
        g_clear_error(&error);
        reveal->openFolder(reveal->folderUrl);
        return;
    }
    // From here onRevealEnded owns the record and frees it; the timer only borrows it.
    Reveal* running = reveal.release();
    running->timer = g_timeout_add_seconds(kRevealSeconds, onRevealTimeout, running);
    g_subprocess_wait_check_async(running->process.get(), nullptr, onRevealEnded, running);
}

}  // namespace quorvel::gtk
