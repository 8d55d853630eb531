/*
 * Finds the window titled kWelcomeTitle from main loop sources and adjusts it. One entry point
 * polls until the window exists, then removes its decoration and adds an Escape handler; the other
 * scrolls it to the top in a single idle pass, doing nothing if it isn't there.
 */
#include <gtk/gtk.h>

#include "desktop/bridge/BridgeInternals.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"

namespace {

constexpr const char* kWelcomeTitle = "Welcome to Quorvel";
constexpr int kDecorationTries = 20;

gboolean closeLater(gpointer window) {
    gtk_window_close(GTK_WINDOW(window));
    return G_SOURCE_REMOVE;
}

// Closed from the main loop, not from inside the window's own key handler.
gboolean closeOnEscape(GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                       gpointer window) {
    if (keyval != GDK_KEY_Escape) {
        return FALSE;
    }
    // The source holds its own reference, so closeLater still gets a valid object if the window is
    // destroyed first; g_object_unref releases it with the source.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, closeLater, g_object_ref(window), g_object_unref);
    return TRUE;
}

// Without a title bar, Escape is the keyboard's way to close the window.
void closeOnEscapeOnce(GtkWindow* window) {
    static GQuark quark = g_quark_from_static_string("quorvel-welcome-escape");
    // The mark lives on the window itself, so a repeated call adds no second controller.
    if (g_object_get_qdata(G_OBJECT(window), quark) != nullptr) {
        return;
    }
    g_object_set_qdata(G_OBJECT(window), quark, GINT_TO_POINTER(1));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_name(keys, "quorvel-welcome-escape");
    g_signal_connect(keys, "key-pressed", G_CALLBACK(closeOnEscape), window);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

gboolean hideDecorationTick(gpointer data) {
    auto* tries = static_cast<int*>(data);
    if (GtkWindow* window = quorvel::bridge::windowTitled(kWelcomeTitle); window != nullptr) {
        gtk_window_set_decorated(window, FALSE);
        closeOnEscapeOnce(window);
        return G_SOURCE_REMOVE;
    }
    ++*tries;
    // Ticks come 50 ms apart, so the twentieth miss raises the count to 20 and ends the polling
    // after about a second.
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
        // Descends into scrolled windows too, so nested ones are also reset.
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
    // The source owns the counter, and freeTries deletes it however the polling ends.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 50, hideDecorationTick, new int(0), freeTries);
}

extern "C" void quorvel_reset_onboarding_scroll(void) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, resetScroll, nullptr, nullptr);
}
