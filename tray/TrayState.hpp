// The one state record of quorvel-tray, alive for the whole process and handed
// to every callback. Everything here is touched on the GTK main thread only.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>
#include <cstdint>
#include <string>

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

    GtkWidget* scanItem = nullptr;  // "Scan now" of the menu
    GtkWidget* overview = nullptr;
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
// Answers a freshly shown dialog at once when the test hook asks for it.
void apply_dialog_test_hook(GtkDialog* dialog, int acceptResponse);

// Overview popup.
void create_overview(TrayState* state);
void show_overview(TrayState* state);
void set_tool_icon(TrayState* state, int row, const std::string& tool);

}  // namespace quorvel::tray
