// The indicator, its menu, the two timers and the scanner runs.
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "TrayFiles.hpp"
#include "TrayState.hpp"
#include "TrayTexts.hpp"
#include "scan/QuickCleanConfirmation.hpp"

namespace quorvel::tray {
namespace {

constexpr guint kLauncherCheckSeconds = 60;
constexpr guint kRefreshSeconds = 900;
constexpr const char* kModeKey = "quorvel-cleaning-mode";

void set_indicator_label(TrayState* state, const std::string& text) {
    app_indicator_set_label(state->indicator, text.c_str(), text.c_str());
}

void set_label(GtkWidget* label, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void stop_indicator(TrayState* state) {
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_application_release(state->app);
    g_application_quit(state->app);
}

// Starts a program we do not wait for; its output goes nowhere.
bool start_detached(const char* program, GError** error) {
    GSubprocess* child =
        g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                       G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                         error, program, nullptr);
    if (child == nullptr) {
        return false;
    }
    // GLib reaps the child when it exits.
    g_object_unref(child);
    return true;
}

void warn_with(const char* format, GError* error) {
    if (error != nullptr && error->message != nullptr) {
        g_warning(format, error->message);
    }
}

std::string_view bytes_view(GBytes* bytes) {
    if (bytes == nullptr) {
        return {};
    }
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    return std::string_view(static_cast<const char*>(data), size);
}

ScannerRun run_of(GSubprocess* child, bool readOk, GBytes* out) {
    ScannerRun run;
    run.readOk = readOk;
    run.exited = readOk && g_subprocess_get_if_exited(child);
    run.exitStatus = run.exited ? g_subprocess_get_exit_status(child) : -1;
    run.output = bytes_view(out);
    return run;
}

void show_snapshot_failure(TrayState* state, GError* error) {
    set_label(state->totalLabel, "Scan unavailable");
    set_indicator_label(state, kDash);
    state->rowCount = 0;
    state->quickBytes = 0;
    gtk_button_set_label(GTK_BUTTON(state->quickButton), "Quick Clean unavailable");
    gtk_widget_set_sensitive(state->quickButton, FALSE);
    for (auto& row : state->rows) {
        gtk_widget_hide(row.box);
    }
    warn_with("Panel scan failed: %s", error);
}

void show_snapshot(TrayState* state, const PanelSnapshot& snap) {
    if (snap.trashMode) {
        state->trashMode = *snap.trashMode;
    }
    int count = static_cast<int>(snap.categories.size());
    for (int i = 0; i < count; ++i) {
        const CategoryRow& category = snap.categories[i];
        state->rowBytes[i] = category.bytes;
        set_label(state->rows[i].name, category.tool);
        set_tool_icon(state, i, category.tool);
        set_label(state->rows[i].size, formatBytes(category.bytes));
        gtk_widget_show(state->rows[i].box);
    }
    state->rowCount = count;
    state->quickBytes = snap.quickBytes;

    gtk_button_set_label(GTK_BUTTON(state->quickButton),
                         quickButtonLabel(state->quickBytes, state->trashMode).c_str());
    gtk_widget_set_sensitive(state->quickButton, state->quickBytes >= 1 && !state->quickRunning);

    std::int64_t max = 0;
    for (int i = 0; i < count; ++i) {
        max = std::max(max, state->rowBytes[i]);
    }
    for (int i = 0; i < static_cast<int>(kMaxCategoryRows); ++i) {
        if (i >= count) {
            gtk_widget_hide(state->rows[i].box);
            continue;
        }
        double fraction =
            max < 1 ? 0.0 : static_cast<double>(state->rowBytes[i]) / static_cast<double>(max);
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(state->rows[i].progress), fraction);
    }

    std::string quick = formatBytes(state->quickBytes);
    set_label(state->totalLabel, quick);
    set_indicator_label(state, quick);
    set_label(state->subtitleLabel, overviewSubtitle(state->quickBytes, snap.totalFound));

    set_label(state->todayValue, statisticValue(snap.historyUnavailable, snap.today));
    set_label(state->lastFreedValue, statisticValue(snap.historyUnavailable, snap.lastFreed));
    set_label(state->allTimeValue, statisticValue(snap.historyUnavailable, snap.allTime));
    set_label(state->lastCleanLabel,
              lastCleanLine(snap.historyUnavailable, snap.lastAt, snap.lastFreed));
}

void launch_quick_clean(TrayState* state);

void finish_scan(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    auto* child = G_SUBPROCESS(source);
    GBytes* out = nullptr;
    GError* error = nullptr;
    bool read = g_subprocess_communicate_finish(child, result, &out, nullptr, &error);

    state->scanning = false;
    gtk_widget_set_sensitive(state->scanItem, TRUE);

    std::optional<PanelSnapshot> snap = snapshotFromRun(run_of(child, read, out));
    if (snap) {
        show_snapshot(state, *snap);
    } else {
        show_snapshot_failure(state, error);
    }
    g_clear_error(&error);
    if (out != nullptr) {
        g_bytes_unref(out);
    }
    g_object_unref(child);

    // A Quick Clean confirmed while this snapshot ran goes ahead now, in the
    // mode the user confirmed.
    if (state->quickPending) {
        state->quickPending = false;
        launch_quick_clean(state);
    }
}

void show_skipped_dialog(TrayState* state, const QuickCleanReport& report) {
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(state->overview),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", skippedPrimaryText(report.skipped).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quorvel Quick Clean");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        skippedSecondaryText(report.skipped, report.skipTexts).c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
    apply_dialog_test_hook(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

void finish_quick_clean(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    auto* child = G_SUBPROCESS(source);
    GBytes* out = nullptr;
    GError* error = nullptr;
    bool read = g_subprocess_communicate_finish(child, result, &out, nullptr, &error);

    state->quickRunning = false;

    std::optional<QuickCleanReport> report = quickCleanFromRun(run_of(child, read, out));
    std::string text;
    if (report) {
        text = quickCleanResultText(*report, state->runningMode);
        if (report->skipped > 0) {
            show_skipped_dialog(state, *report);
        }
    } else {
        text = kQuickCleanFailedText;
        warn_with("Quick Clean failed: %s", error);
    }
    set_label(state->resultLabel, text);
    gtk_widget_show(state->resultLabel);

    g_clear_error(&error);
    if (out != nullptr) {
        g_bytes_unref(out);
    }
    g_object_unref(child);
    start_scan(state);
}

void launch_quick_clean(TrayState* state) {
    bool trash = state->runningMode == 1;
    const char* confirmation =
        trash ? QUORVEL_QUICK_CLEAN_CONFIRM_TRASH : QUORVEL_QUICK_CLEAN_CONFIRM_PERMANENT;
    GError* error = nullptr;
    GSubprocess* child =
        g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                       G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                       G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                         &error, state->scanScript.c_str(), "--quick-clean-safe",
                         trash ? "trash" : "permanent", nullptr);
    if (child == nullptr) {
        state->quickRunning = false;
        gtk_widget_set_sensitive(state->scanItem, TRUE);
        gtk_widget_set_sensitive(state->quickButton, TRUE);
        set_label(state->resultLabel, "Quick Clean could not start. No files were moved.");
        gtk_widget_show(state->resultLabel);
        warn_with("Quick Clean could not start: %s", error);
        g_clear_error(&error);
        return;
    }
    std::string line = std::string(confirmation) + "\n";
    GBytes* input = g_bytes_new(line.data(), line.size());
    g_subprocess_communicate_async(child, input, nullptr, finish_quick_clean, state);
    g_bytes_unref(input);
}

void confirm_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    int mode = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), kModeKey));
    if (state->confirmDialog == GTK_WIDGET(dialog)) {
        state->confirmDialog = nullptr;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response != GTK_RESPONSE_ACCEPT || state->quickRunning) {
        return;
    }
    state->quickRunning = true;
    state->runningMode = mode;
    gtk_widget_set_sensitive(state->quickButton, FALSE);
    gtk_widget_set_sensitive(state->scanItem, FALSE);
    set_label(state->resultLabel, quickCleanRunningText(mode));
    gtk_widget_show(state->resultLabel);
    if (state->scanning) {
        // A snapshot started while the dialog was open; clean after it ends.
        state->quickPending = true;
        return;
    }
    launch_quick_clean(state);
}

gboolean dialog_hook_fire(gpointer data) {
    auto* dialog = static_cast<GtkDialog*>(data);
    int response = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "quorvel-test-response"));
    if (gtk_widget_get_visible(GTK_WIDGET(dialog))) {
        gtk_dialog_response(dialog, response);
    }
    g_object_unref(dialog);
    return G_SOURCE_REMOVE;
}

void scan_now(GtkMenuItem*, gpointer data) {
    start_scan(static_cast<TrayState*>(data));
}

void show_overview_menu(GtkMenuItem*, gpointer data) {
    show_overview(static_cast<TrayState*>(data));
}

void open_quorvel_item(GtkMenuItem*, gpointer data) {
    open_quorvel(static_cast<TrayState*>(data));
}

void quit_indicator(GtkMenuItem*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    std::string quitScript = joinPath(state->installDir, "panel-quit.sh");
    GError* error = nullptr;
    if (!start_detached(quitScript.c_str(), &error)) {
        warn_with("Could not quit Quorvel: %s", error);
        g_clear_error(&error);
    }
    stop_indicator(state);
}

void activate_icon(AppIndicator*, gint, gint, gpointer data) {
    show_overview(static_cast<TrayState*>(data));
}

gboolean check_launcher(gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    if (isExecutableFile(state->launcher.c_str())) {
        return G_SOURCE_CONTINUE;
    }
    stop_indicator(state);
    return G_SOURCE_REMOVE;
}

gboolean refresh_snapshot(gpointer data) {
    start_scan(static_cast<TrayState*>(data));
    return G_SOURCE_CONTINUE;
}

GtkWidget* add_menu_item(GtkWidget* menu, const char* label, GCallback callback, TrayState* state) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_signal_connect(item, "activate", callback, state);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

}  // namespace

void apply_dialog_test_hook(GtkDialog* dialog, int acceptResponse) {
    // Tests answer dialogs without a pointer: "accept" or "cancel", optionally
    // "@" and a delay in milliseconds. Unset in normal use, so every dialog
    // waits for the person at the screen.
    const char* hook = std::getenv("QUORVEL_TRAY_TEST_DIALOG_RESPONSE");
    if (hook == nullptr) {
        return;
    }
    std::string_view value(hook);
    guint delayMs = 0;
    if (std::size_t at = value.find('@'); at != std::string_view::npos) {
        std::string delay(value.substr(at + 1));
        delayMs = static_cast<guint>(std::min<std::int64_t>(parse_bytes(delay.c_str()), 60000));
        value = value.substr(0, at);
    }
    int response;
    if (value == "accept") {
        response = acceptResponse;
    } else if (value == "cancel") {
        response = GTK_RESPONSE_CANCEL;
    } else {
        return;
    }
    g_object_set_data(G_OBJECT(dialog), "quorvel-test-response", GINT_TO_POINTER(response));
    g_timeout_add(delayMs, dialog_hook_fire, g_object_ref(dialog));
}

void start_scan(TrayState* state) {
    if (state->scanning || state->quickRunning) {
        return;
    }
    state->scanning = true;
    gtk_widget_set_sensitive(state->scanItem, FALSE);
    set_label(state->totalLabel, "Scanning…");
    gtk_widget_set_sensitive(state->quickButton, FALSE);

    GError* error = nullptr;
    GSubprocess* child =
        g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                       G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                       G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                         &error, state->scanScript.c_str(), "--panel-snapshot", nullptr);
    if (child == nullptr) {
        state->scanning = false;
        gtk_widget_set_sensitive(state->scanItem, TRUE);
        set_label(state->totalLabel, "Scan could not start");
        gtk_button_set_label(GTK_BUTTON(state->quickButton), "Quick Clean unavailable");
        set_indicator_label(state, kDash);
        warn_with("Panel scan could not start: %s", error);
        g_clear_error(&error);
        return;
    }
    // No input: standard input is closed at once.
    GBytes* empty = g_bytes_new_static("", 0);
    g_subprocess_communicate_async(child, empty, nullptr, finish_scan, state);
    g_bytes_unref(empty);
}

void open_quorvel(TrayState* state) {
    GError* error = nullptr;
    if (!start_detached(state->launcher.c_str(), &error)) {
        warn_with("Could not open Quorvel: %s", error);
        g_clear_error(&error);
    }
}

void quick_clean(GtkButton*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    if (state->quickRunning || state->scanning || state->quickBytes < 1) {
        return;
    }
    if (state->confirmDialog != nullptr) {
        gtk_window_present(GTK_WINDOW(state->confirmDialog));
        return;
    }
    // The figure and the mode are fixed now: the run uses exactly what the
    // user read, whatever a later snapshot says.
    int mode = state->trashMode;
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(state->overview),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", "Quick Clean safe caches?");
    gtk_window_set_title(GTK_WINDOW(dialog), "Quorvel");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             confirmSecondaryText(state->quickBytes, mode).c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), confirmAcceptLabel(mode).c_str(),
                          GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_object_set_data(G_OBJECT(dialog), kModeKey, GINT_TO_POINTER(mode));
    g_signal_connect(dialog, "response", G_CALLBACK(confirm_response), state);
    state->confirmDialog = dialog;
    gtk_widget_show(dialog);
    apply_dialog_test_hook(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

void activate_application(GApplication* app, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    if (state->indicator != nullptr) {
        return;
    }
    g_application_hold(app);
    state->indicator =
        app_indicator_new("quorvel-linux", "quorvel", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // Without a status-notifier host the library falls back to an icon of its
    // own and then searches the default theme's path for our folder, reading
    // past the end of that list when the folder is not on it: put it there first.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), state->installDir.c_str());
    app_indicator_set_icon_theme_path(state->indicator, state->installDir.c_str());

    GtkWidget* menu = gtk_menu_new();
    GtkWidget* overviewItem =
        add_menu_item(menu, "Open overview", G_CALLBACK(show_overview_menu), state);
    state->scanItem = add_menu_item(menu, "Scan now", G_CALLBACK(scan_now), state);
    add_menu_item(menu, "Open Quorvel", G_CALLBACK(open_quorvel_item), state);
    add_menu_item(menu, "Quit Quorvel", G_CALLBACK(quit_indicator), state);
    gtk_widget_show_all(menu);

    create_overview(state);
    app_indicator_set_menu(state->indicator, GTK_MENU(menu));
    app_indicator_set_title(state->indicator, "Quorvel");
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);
    // Older indicator libraries have no "activate" signal; a middle click
    // reaches the overview through the secondary target there.
    if (g_signal_lookup("activate", G_OBJECT_TYPE(state->indicator)) != 0) {
        g_signal_connect(state->indicator, "activate", G_CALLBACK(activate_icon), state);
    }
    app_indicator_set_secondary_activate_target(state->indicator, overviewItem);

    g_timeout_add_seconds(kLauncherCheckSeconds, check_launcher, state);
    g_timeout_add_seconds(kRefreshSeconds, refresh_snapshot, state);
    start_scan(state);
}

}  // namespace quorvel::tray
