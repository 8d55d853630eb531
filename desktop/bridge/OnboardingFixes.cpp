#include <gtk/gtk.h>

#include "desktop/bridge/BridgeInternals.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"

namespace {

constexpr const char* kWelcomeTitle = "Welcome to Quorvel";
constexpr int kDecorationTries = 20;

gboolean hideDecorationTick(gpointer data) {
    auto* tries = static_cast<int*>(data);
    if (GtkWindow* window = quorvel::bridge::windowTitled(kWelcomeTitle); window != nullptr) {
        gtk_window_set_decorated(window, FALSE);
        return G_SOURCE_REMOVE;
    }
    ++*tries;
    return *tries < kDecorationTries ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void freeTries(gpointer data) {
    delete static_cast<int*>(data);
}

void scrollToTop(GtkWidget* widget) {
    if (GTK_IS_SCROLLED_WINDOW(widget)) {
        GtkAdjustment* adjustment =
            gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
        if (adjustment != nullptr) {
            gtk_adjustment_set_value(adjustment, gtk_adjustment_get_lower(adjustment));
        }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        scrollToTop(child);
    }
}

gboolean resetScroll(gpointer) {
    if (GtkWindow* window = quorvel::bridge::windowTitled(kWelcomeTitle); window != nullptr) {
        scrollToTop(GTK_WIDGET(window));
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" void quorvel_hide_onboarding_decoration(void) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50, hideDecorationTick, new int(0), freeTries);
}

extern "C" void quorvel_reset_onboarding_scroll(void) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, resetScroll, nullptr, nullptr);
}
