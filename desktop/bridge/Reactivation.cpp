/*
 * Looks up the default application and its windows for the bridge, and brings a window forward
 * when the application is activated. The lookups return null when there is no GTK application or
 * no matching title, so callers must check.
 */
#include <gtk/gtk.h>

#include <cstring>

#include "desktop/bridge/BridgeInternals.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"

namespace quorvel::bridge {

GtkApplication* defaultGtkApplication() {
    GApplication* app = g_application_get_default();
    return app != nullptr && GTK_IS_APPLICATION(app) ? GTK_APPLICATION(app) : nullptr;
}

GtkWindow* windowTitled(std::string_view title) {
    GtkApplication* app = defaultGtkApplication();
    if (app == nullptr) {
        return nullptr;
    }
    for (GList* item = gtk_application_get_windows(app); item != nullptr; item = item->next) {
        const char* windowTitle = gtk_window_get_title(GTK_WINDOW(item->data));
        // An untitled window gives null, which must not reach the string_view comparison; the
        // match is exact and the first one wins.
        if (windowTitle != nullptr && title == windowTitle) {
            return GTK_WINDOW(item->data);
        }
    }
    return nullptr;
}

}  // namespace quorvel::bridge

namespace {

bool reactivationInstalled = false;

void presentFirstWindow(GApplication* app, gpointer) {
    // GTK keeps the most recently focused window first.
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
    if (windows != nullptr) {
        gtk_window_present(GTK_WINDOW(windows->data));
    }
}

}  // namespace

extern "C" void quorvel_install_reactivation_handler(void) {
    GtkApplication* app = quorvel::bridge::defaultGtkApplication();
    // With no application yet the flag stays false, so a later call can still connect; once
    // connected, further calls add no second handler.
    if (reactivationInstalled || app == nullptr) {
        return;
    }
    g_signal_connect(app, "activate", G_CALLBACK(presentFirstWindow), nullptr);
    reactivationInstalled = true;
}
