// The indicator, its menu, the two timers and the scanner runs.
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "TrayFiles.hpp"
#include "TrayState.hpp"
#include "TrayTestHooks.hpp"
#include "TrayTexts.hpp"
#include "core/CleanupMode.hpp"
#include "linux/cleanup/LinuxQuickCleanConfirmation.hpp"
#include "platform/glib/GOwned.hpp"
#include "platform/glib/GRef.hpp"

namespace quorvel::tray {
namespace {

// Name under which the confirmation dialog carries the cleaning mode from quick_clean to
// confirm_response.
constexpr const char* kModeKey = "quorvel-cleaning-mode";

void set_indicator_label(TrayState* state, const std::string& text) {
    // The second text is the guide from which a panel may work out the label's width. Here it is
    // the label itself.
    app_indicator_set_label(state->indicator, text.c_str(), text.c_str());
}

void set_label(GtkWidget* label, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

// The release answers the hold taken in activate_application, and the quit ends the main loop
// without waiting for open windows.
void stop_indicator(TrayState* state) {
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_application_release(state->app);
    g_application_quit(state->app);
}

// Starts a program we do not wait for; its output goes nowhere. GLib reaps
// the child when it exits.
bool start_detached(const char* program, glib::GErrorOwner& error) {
    // adopt takes over the reference that g_subprocess_new returns, which is null on failure with
    // the reason in error. The child keeps running after the reference is dropped here.
    auto child = glib::GRef<GSubprocess>::adopt(
        g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                       G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                         error.out(), program, nullptr));
    return static_cast<bool>(child);
}

// A scanner run: standard output captured, standard error discarded, and
// standard input a pipe that the read writes to and closes.
glib::GRef<GSubprocess> start_scanner(const char* const* argv, glib::GErrorOwner& error) {
    return glib::GRef<GSubprocess>::adopt(
        g_subprocess_newv(argv,
                          static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                        G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                          error.out()));
}

// format must contain exactly one %s. Nothing is logged when no GError was set, for example when a
// scanner ran to its end but its output could not be used.
void warn_with(const char* format, const glib::GErrorOwner& error) {
    if (error && error->message != nullptr) {
        g_warning(format, error->message);
    }
}

// The view borrows from bytes and is valid while they live. Empty GBytes may give a null pointer
// with size 0, which a string_view accepts.
std::string_view bytes_view(GBytes* bytes) {
    if (bytes == nullptr) {
        return {};
    }
    gsize size = 0;
    const void* data = g_bytes_get_data(bytes, &size);
    return std::string_view(static_cast<const char*>(data), size);
}

// The end of a scanner run started with g_subprocess_communicate_async. The
// read's task holds the child until its callback returns.
struct FinishedRun {
    ScannerRun run;  // its output points into `out`
    glib::GBytesPtr out;
    glib::GErrorOwner error;
};

// Turns the end of an asynchronous run into plain values that the parsers can read without GLib.
// It has to be called once from the run's callback, as it collects the result.
FinishedRun finish_run(GObject* source, GAsyncResult* result) {
    auto* child = G_SUBPROCESS(source);
    FinishedRun done;
    GBytes* out = nullptr;
    done.run.readOk =
        g_subprocess_communicate_finish(child, result, &out, nullptr, done.error.out());
    done.out.reset(out);
    // A child killed by a signal has no exit status, and GLib allows the question only after a
    // normal exit. Such a run, like a failed read, keeps -1.
    done.run.exited = done.run.readOk && g_subprocess_get_if_exited(child);
    done.run.exitStatus = done.run.exited ? g_subprocess_get_exit_status(child) : -1;
    // Set after done.out owns the bytes. Returning done passes on that ownership without moving
    // the bytes, so the view stays valid as long as the FinishedRun does.
    done.run.output = bytes_view(done.out.get());
    return done;
}

// Clears the figures of the last snapshot along with the display. With quickBytes at 0,
// quick_clean refuses to open its dialog even if it is called. trashMode keeps its last known
// value.
void show_snapshot_failure(TrayState* state, const glib::GErrorOwner& error) {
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
    // A snapshot without a mode leaves the one already known in place.
    if (snap.trashMode) {
        state->trashMode = *snap.trashMode;
    }
    // count is used as an index into rowBytes and rows without a further check, so a snapshot must
    // not hold more categories than there are rows.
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
    // Needs at least one byte to clean and no clean in progress. A clean waiting for this snapshot
    // has already set quickRunning, so the button stays off for it too.
    gtk_widget_set_sensitive(state->quickButton, state->quickBytes >= 1 && !state->quickRunning);

    // Bars are drawn relative to the largest category: 400 and 100 bytes give 1.0 and 0.25. With
    // nothing above zero the fraction is 0, which avoids a division by zero.
    std::int64_t max = 0;
    for (int i = 0; i < count; ++i) {
        max = std::max(max, state->rowBytes[i]);
    }
    for (int i = 0; i < static_cast<int>(kMaxCategoryRows); ++i) {
        // An earlier snapshot may have shown more rows than this one has.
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

// Runs when a snapshot ends. The flag is cleared first, then the result is shown, and last a
// waiting Quick Clean is started, whether or not the snapshot succeeded.
void finish_scan(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    FinishedRun done = finish_run(source, result);

    state->scanning = false;
    // A Quick Clean confirmed meanwhile keeps "Scan now" off until it ends.
    update_scan_controls(state);

    std::optional<PanelSnapshot> snap = snapshotFromRun(done.run);
    if (snap) {
        show_snapshot(state, *snap);
    } else {
        show_snapshot_failure(state, done.error);
    }

    // A Quick Clean confirmed while this snapshot ran goes ahead now, in the
    // mode the user confirmed.
    if (state->quickPending) {
        // Cleared before the launch, so that the end of a later scan does not start the same clean
        // again.
        state->quickPending = false;
        launch_quick_clean(state);
    }
}

void show_skipped_dialog(TrayState* state, const QuickCleanReport& report) {
    // The text is passed as an argument to "%s" and not as the format, so a percent sign in it is
    // shown as it is.
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(state->overview),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", skippedPrimaryText(report.skipped).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quorvel Quick Clean");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        skippedSecondaryText(report.skipped, report.skipTexts).c_str());
    // The handler receives the dialog as its first argument, so any answer, closing the window
    // included, destroys it.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    show_overview_dialog(state, dialog);
    apply_dialog_test_hook(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

void finish_quick_clean(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    FinishedRun done = finish_run(source, result);

    // Must be cleared before start_scan below, which returns at once while a clean is marked as
    // running.
    state->quickRunning = false;

    std::optional<QuickCleanReport> report = quickCleanFromRun(done.run);
    std::string text;
    if (report) {
        // Uses runningMode, the mode this run was confirmed with. trashMode may have changed with
        // a snapshot shown since then.
        text = quickCleanResultText(*report, state->runningMode);
        if (report->skipped > 0) {
            show_skipped_dialog(state, *report);
        }
    } else {
        text = kQuickCleanFailedText;
        warn_with("Quick Clean failed: %s", done.error);
    }
    set_label(state->resultLabel, text);
    gtk_widget_show(state->resultLabel);
    // The figures on display are from before the clean. The new scan replaces them, and its
    // snapshot decides whether the Quick Clean button comes back.
    start_scan(state);
}

// Starts the scanner in the mode stored in runningMode. The caller has already set quickRunning,
// so this is reached from confirm_response directly or from finish_scan after a wait.
void launch_quick_clean(TrayState* state) {
    // 1 means trash; any other value is taken as permanent.
    bool trash = state->runningMode == 1;
    const std::string_view confirmation =
        LinuxQuickCleanConfirmation::line(trash ? CleanupMode::trash : CleanupMode::permanent);
    glib::GErrorOwner error;
    const char* argv[] = {state->scanScript.c_str(), "--quick-clean-safe",
                          trash ? "trash" : "permanent", nullptr};
    glib::GRef<GSubprocess> child = start_scanner(argv, error);
    // Nothing will call finish_quick_clean now, so the state set in confirm_response is undone
    // here. The button is switched on by hand because no new scan follows that would do it.
    if (!child) {
        state->quickRunning = false;
        update_scan_controls(state);
        gtk_widget_set_sensitive(state->quickButton, TRUE);
        set_label(state->resultLabel, "Quick Clean could not start. No files were moved.");
        gtk_widget_show(state->resultLabel);
        warn_with("Quick Clean could not start: %s", error);
        return;
    }
    // The scanner gets the confirmation as one line on standard input, which is then closed.
    // g_bytes_new copies the text, so line may go out of scope while the write is still under way.
    std::string line = std::string(confirmation) + "\n";
    glib::GBytesPtr input(g_bytes_new(line.data(), line.size()));
    g_subprocess_communicate_async(child.get(), input.get(), nullptr, finish_quick_clean, state);
}

void confirm_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    // Read before the dialog is destroyed, since the data goes away with it.
    int mode = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), kModeKey));
    // Forgets the dialog, so that quick_clean opens a new one next time and does not present a
    // destroyed window.
    if (state->confirmDialog == GTK_WIDGET(dialog)) {
        state->confirmDialog = nullptr;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Cancel and closing the window both end here, as does an acceptance while another clean is
    // running.
    if (response != GTK_RESPONSE_ACCEPT || state->quickRunning) {
        return;
    }
    // Set even if the clean has to wait for a snapshot. From here on start_scan refuses new scans,
    // so the refresh timer cannot slip one in between.
    state->quickRunning = true;
    state->runningMode = mode;
    gtk_widget_set_sensitive(state->quickButton, FALSE);
    update_scan_controls(state);
    set_label(state->resultLabel, quickCleanRunningText(mode));
    gtk_widget_show(state->resultLabel);
    if (state->scanning) {
        // A snapshot started while the dialog was open; clean after it ends.
        state->quickPending = true;
        return;
    }
    launch_quick_clean(state);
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

// The indicator stops even if the script could not be started; the failure is merely logged.
void quit_indicator(GtkMenuItem*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    std::string quitScript = joinPath(state->installDir, "panel-quit.sh");
    glib::GErrorOwner error;
    if (!start_detached(quitScript.c_str(), error)) {
        warn_with("Could not quit Quorvel: %s", error);
    }
    stop_indicator(state);
}

void activate_icon(AppIndicator*, gint, gint, gpointer data) {
    show_overview(static_cast<TrayState*>(data));
}

// Timer callback that ends the indicator once the launcher is gone or no longer executable.
// Returning G_SOURCE_REMOVE drops the timer, so the stop is not repeated.
gboolean check_launcher(gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    if (isExecutableFile(state->launcher.c_str())) {
        return G_SOURCE_CONTINUE;
    }
    stop_indicator(state);
    return G_SOURCE_REMOVE;
}

// The timer goes on whatever start_scan does. A tick during a scan or a clean is simply skipped.
gboolean refresh_snapshot(gpointer data) {
    start_scan(static_cast<TrayState*>(data));
    return G_SOURCE_CONTINUE;
}

// The menu owns the returned item. callback must have the signature of "activate", the item first
// and then state.
GtkWidget* add_menu_item(GtkWidget* menu, const char* label, GCallback callback, TrayState* state) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_signal_connect(item, "activate", callback, state);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

}  // namespace

// Sets the menu entry and the overview's button from the two flags, so it has to be called after
// each change of scanning or quickRunning. scanButton may be null, but scanItem has to exist.
void update_scan_controls(TrayState* state) {
    gboolean idle = !state->scanning && !state->quickRunning;
    gtk_widget_set_sensitive(state->scanItem, idle);
    if (state->scanButton != nullptr) {
        gtk_widget_set_sensitive(state->scanButton, idle);
    }
}

void start_scan(TrayState* state) {
    // Keeps to one scanner run at a time, whether the request comes from the menu, the timer or
    // the end of a clean.
    if (state->scanning || state->quickRunning) {
        return;
    }
    state->scanning = true;
    update_scan_controls(state);
    set_label(state->totalLabel, "Scanning…");
    // Off while the figures are in doubt. show_snapshot switches it on again if there is something
    // to clean.
    gtk_widget_set_sensitive(state->quickButton, FALSE);

    glib::GErrorOwner error;
    const char* argv[] = {state->scanScript.c_str(), "--panel-snapshot", nullptr};
    glib::GRef<GSubprocess> child = start_scanner(argv, error);
    // finish_scan will not be called, so the flag is taken back here; otherwise no later scan
    // could start. The Quick Clean button stays off until a scan succeeds.
    if (!child) {
        state->scanning = false;
        update_scan_controls(state);
        set_label(state->totalLabel, "Scan could not start");
        gtk_button_set_label(GTK_BUTTON(state->quickButton), "Quick Clean unavailable");
        set_indicator_label(state, kDash);
        warn_with("Panel scan could not start: %s", error);
        return;
    }
    // No input: standard input is closed at once.
    glib::GBytesPtr empty(g_bytes_new_static("", 0));
    // The call returns at once and finish_scan gets the result in the main loop, so state has to
    // outlive the run.
    g_subprocess_communicate_async(child.get(), empty.get(), nullptr, finish_scan, state);
}

void open_quorvel(TrayState* state) {
    glib::GErrorOwner error;
    if (!start_detached(state->launcher.c_str(), error)) {
        warn_with("Could not open Quorvel: %s", error);
    }
}

void quick_clean(GtkButton*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    // The same conditions that switch the button off are checked again here, before anything is
    // shown.
    if (state->quickRunning || state->scanning || state->quickBytes < 1) {
        return;
    }
    // At most one confirmation is open. A second click brings the existing dialog to the front.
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
    // Cancel is the default, so pressing Enter does not start the clean.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // The mode travels with the dialog and not through state, where the next snapshot could change
    // it before the user answers.
    g_object_set_data(G_OBJECT(dialog), kModeKey, GINT_TO_POINTER(mode));
    g_signal_connect(dialog, "response", G_CALLBACK(confirm_response), state);
    state->confirmDialog = dialog;
    show_overview_dialog(state, dialog);
    apply_dialog_test_hook(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

void activate_application(GApplication* app, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    // An application can be activated more than once, for example by a second start. The
    // indicator, the menu and the timers are set up the first time only.
    if (state->indicator != nullptr) {
        return;
    }
    // Keeps the application running while no window is open. stop_indicator gives the hold back.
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
    // Kept in state because update_scan_controls switches it on and off.
    state->scanItem = add_menu_item(menu, "Scan now", G_CALLBACK(scan_now), state);
    add_menu_item(menu, "Open Quorvel", G_CALLBACK(open_quorvel_item), state);
    add_menu_item(menu, "Quit Quorvel", G_CALLBACK(quit_indicator), state);
    gtk_widget_show_all(menu);

    // Comes before start_scan, which writes to labels and buttons that have to exist by then.
    create_overview(state);
    app_indicator_set_menu(state->indicator, GTK_MENU(menu));
    app_indicator_set_title(state->indicator, "Quorvel");
    app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);
    // Older indicator libraries have no "activate" signal; a middle click
    // reaches the overview through the secondary target there.
    if (g_signal_lookup("activate", G_OBJECT_TYPE(state->indicator)) != 0) {
        g_signal_connect(state->indicator, "activate", G_CALLBACK(activate_icon), state);
    }
    // The target is the menu's own "Open overview" entry, so a middle click runs the same handler
    // as choosing it.
    app_indicator_set_secondary_activate_target(state->indicator, overviewItem);

    // Both timers hold a bare pointer to state, which must stay valid as long as they can fire.
    g_timeout_add_seconds(state->launcherCheckSeconds, check_launcher, state);
    g_timeout_add_seconds(state->refreshSeconds, refresh_snapshot, state);
    // Fills the display at once instead of after the first refresh interval.
    start_scan(state);
}

}  // namespace quorvel::tray
