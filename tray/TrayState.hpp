// The one state record of quorvel-tray, alive for the whole process and handed
// to every callback. Everything here is touched on the GTK main thread only.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TrayPlacement.hpp"
#include "TrayProtocol.hpp"

namespace quorvel::tray {

struct CategoryRowWidgets {
    GtkWidget* box = nullptr;
    GtkWidget* image = nullptr;
    GtkWidget* name = nullptr;
    GtkWidget* size = nullptr;
    GtkWidget* progress = nullptr;
};

struct TrayState {
    GApplication* app = nullptr;
    AppIndicator* indicator = nullptr;
    std::string launcher;    // absolute path, started by "Open Quorvel"
    std::string installDir;  // absolute path
    std::string scanScript;  // installDir/scan.sh

    // Timer intervals in seconds: the check that the launcher still exists and
    // the periodic snapshot.
    guint launcherCheckSeconds = 60;
    guint refreshSeconds = 900;

    GtkWidget* scanItem = nullptr;    // "Scan now" of the menu
    GtkWidget* scanButton = nullptr;  // "Scan now" of the overview
    GtkWidget* overview = nullptr;
    GdkSeat* grabbedSeat = nullptr;           // held while the overview shows on X11
    std::vector<GtkWidget*> overviewDialogs;  // open dialogs shown over the overview
    bool overviewAwaitsDialogs = false;       // shows again once they are all closed
    // Where the last opening put the overview on X11, for its return after a dialog.
    std::optional<OverviewPosition> overviewPlace;
    GtkWidget* totalLabel = nullptr;
    GtkWidget* subtitleLabel = nullptr;
    GtkWidget* todayValue = nullptr;
    GtkWidget* lastFreedValue = nullptr;
    GtkWidget* allTimeValue = nullptr;
    GtkWidget* lastCleanLabel = nullptr;
    std::array<CategoryRowWidgets, kMaxCategoryRows> rows{};
    std::array<std::int64_t, kMaxCategoryRows> rowBytes{};
    int rowCount = 0;
    std::int64_t quickBytes = 0;
    GtkWidget* quickButton = nullptr;
    GtkWidget* resultLabel = nullptr;

    int trashMode = 1;    // of the last snapshot: 1 = Trash, 0 = permanent
    int runningMode = 1;  // captured when the confirmation dialog was built
    bool scanning = false;
    bool quickRunning = false;           // confirmed; includes waiting for a snapshot to end
    bool quickPending = false;           // confirmed while a snapshot ran: starts when it ends
    GtkWidget* confirmDialog = nullptr;  // open confirmation dialog, if any
};

// Indicator side.
void activate_application(GApplication* app, gpointer data);
void start_scan(TrayState* state);
void open_quorvel(TrayState* state);
void quick_clean(GtkButton* button, gpointer data);
// Makes both "Scan now" controls sensitive exactly when a snapshot may start.
void update_scan_controls(TrayState* state);

// Overview popup.
void create_overview(TrayState* state);
void show_overview(TrayState* state);
void set_tool_icon(TrayState* state, int row, const std::string& tool);
// Shows `dialog` over the overview. On X11 the overview stacks above every
// managed window, so it steps aside until the dialog is destroyed and then
// comes back if it was showing.
void show_overview_dialog(TrayState* state, GtkWidget* dialog);

}  // namespace quorvel::tray
