// Tap and hover gestures on any widget.
#include <functional>

#include "desktop/gtk/FamilyHelpers.hpp"

namespace quorvel::gtk {

namespace {

// The controllers a widget was given and the newest actions they run.
struct GestureData {
    ui::Gestures gestures;
    bool enabled = true;
    // Each is set when that controller is added and never cleared, so a widget gets at most one of
    // each however often it is updated.
    bool tap = false, secondaryTap = false, longPress = false, hover = false;
};

// Finds the widget's record, making it on the first call. The record is stored on the widget under
// the quark and deleted with it, so the reference is good only while the widget lives.
GestureData& gestureData(GtkWidget* widget) {
    static GQuark quark = g_quark_from_static_string("quorvel-gestures");
    auto* data = static_cast<GestureData*>(g_object_get_qdata(G_OBJECT(widget), quark));
    if (data == nullptr) {
        data = new GestureData();
        g_object_set_qdata_full(G_OBJECT(widget), quark, data,
                                [](gpointer p) { delete static_cast<GestureData*>(p); });
    }
    return *data;
}

GestureData& dataOf(GtkEventController* controller) {
    return gestureData(gtk_event_controller_get_widget(controller));
}

// Copies first: the action may render and replace them.
void run(const std::function<void()>& action) {
    // An assignment to data.gestures during the call would otherwise destroy the closure that is
    // still running. An action the node doesn't set is empty and is skipped.
    if (auto copy = action) {
        copy();
    }
}

void onPressed(GtkGestureClick* click, int presses, double, double, gpointer) {
    GestureData& data = dataOf(GTK_EVENT_CONTROLLER(click));
    // Later presses of a double click run nothing.
    if (presses != 1 || !data.enabled) {
        return;
    }
    // Serves both click controllers. Each listens to one button, so the button read here is 1 for
    // the primary and 3 for the secondary.
    const bool secondary = gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(click)) == 3;
    run(secondary ? data.gestures.secondaryTap : data.gestures.tap);
}

void onLongPressed(GtkGestureLongPress* press, double, double, gpointer) {
    GestureData& data = dataOf(GTK_EVENT_CONTROLLER(press));
    if (data.enabled) {
        run(data.gestures.longPress);
    }
}

void hovered(GtkEventController* motion, bool inside) {
    GestureData& data = dataOf(motion);
    if (data.enabled && data.gestures.hover) {
        // Copied for the same reason as in run, which can't be used because this action takes an
        // argument.
        auto hover = data.gestures.hover;
        hover(inside);
    }
}

void onEnter(GtkEventControllerMotion* motion, double, double, gpointer) {
    hovered(GTK_EVENT_CONTROLLER(motion), true);
}

void onLeave(GtkEventControllerMotion* motion, gpointer) {
    hovered(GTK_EVENT_CONTROLLER(motion), false);
}

// The widget takes over the controller, so nothing is unreferenced here. The handler gets no user
// data: it finds the record through the controller's widget.
void addClick(GtkWidget* widget, guint button) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
    g_signal_connect(click, "pressed", G_CALLBACK(onPressed), nullptr);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
}

}  // namespace

void updateGestures(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment) {
    GestureData& data = gestureData(widget);
    // Replaced on every update, also by empty actions. A controller whose gesture the node has
    // dropped stays on the widget, but its handler then finds nothing to run.
    data.gestures = node.gestures;
    data.enabled = environment.enabled;
    if (node.gestures.tap && !data.tap) {
        data.tap = true;
        addClick(widget, GDK_BUTTON_PRIMARY);
    }
    if (node.gestures.secondaryTap && !data.secondaryTap) {
        data.secondaryTap = true;
        addClick(widget, GDK_BUTTON_SECONDARY);
    }
    if (node.gestures.longPress && !data.longPress) {
        data.longPress = true;
        GtkGesture* press = gtk_gesture_long_press_new();
        g_signal_connect(press, "pressed", G_CALLBACK(onLongPressed), nullptr);
        gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(press));
    }
    if (node.gestures.hover && !data.hover) {
        data.hover = true;
        GtkEventController* motion = gtk_event_controller_motion_new();
        g_signal_connect(motion, "enter", G_CALLBACK(onEnter), nullptr);
        g_signal_connect(motion, "leave", G_CALLBACK(onLeave), nullptr);
        gtk_widget_add_controller(widget, motion);
    }
}

}  // namespace quorvel::gtk
