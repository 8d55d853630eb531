#include <gtk/gtk.h>

#include <cinttypes>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/bridge/BridgeInternals.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"

namespace quorvel::bridge {

namespace {
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
}  // namespace

ButtonKeying keyButton(std::string_view label, bool inHistoryWindow) {
    ButtonKeying keying;
    if (label == "›") {
        keying = {"quorvel-inline", "Expand"};
    } else if (label == "⌄") {
        keying = {"quorvel-inline", "Collapse"};
    } else if (label == "ⓘ") {
        keying = {"quorvel-inline", "Info"};
    } else if (label == "Unselect All" || label == "View record" || label == "Hide record") {
        keying = {"quorvel-inline", nullptr};
    } else if (inHistoryWindow && (label == "Refresh" || startsWith(label, "Refreshing"))) {
        keying = {"quorvel-inline", nullptr};
    } else if (inHistoryWindow && label == "Close") {
        keying = {"quorvel-clean", nullptr};
    } else if (label == "Restore" || startsWith(label, "Restoring")) {
        keying = {"quorvel-restore", nullptr};
    } else if (startsWith(label, "↻") || startsWith(label, "◷") || startsWith(label, "⚙")) {
        keying = {"quorvel-tool", nullptr};
    }
    // Its running cleanup's title too: a window opened while one runs.
    keying.clean = startsWith(label, "🗑") || label == "Cleaning…";
    return keying;
}

}  // namespace quorvel::bridge

namespace {

constexpr const char* kPartiallySelected = "Partially selected";
constexpr int kTooltipAncestors = 5;

guint queuedWalk = 0;  // the idle source of the queued walk, 0 for none

// The accessible name the walker gave a button, so it is written only once.
GQuark accessibleNameQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-walker-accessible-name");
    return quark;
}

// GTK gives a button its label as accessible name whenever the label
// changes, so the name given before is gone then.
void forgetAccessibleName(GObject* button, GParamSpec*, gpointer) {
    g_object_set_qdata(button, accessibleNameQuark(), nullptr);
}

GQuark forgetsNameQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-walker-forgets-name");
    return quark;
}

void nameButton(GtkWidget* widget, const char* name) {
    GObject* object = G_OBJECT(widget);
    if (g_object_get_qdata(object, accessibleNameQuark()) == name) {
        return;
    }
    if (g_object_get_qdata(object, forgetsNameQuark()) == nullptr) {
        g_signal_connect(object, "notify::label", G_CALLBACK(forgetAccessibleName), nullptr);
        g_object_set_qdata(object, forgetsNameQuark(), GINT_TO_POINTER(1));
    }
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
    g_object_set_qdata(object, accessibleNameQuark(), const_cast<char*>(name));
}

bool tooltipSaysPartial(GtkWidget* widget) {
    for (int level = 0; level <= kTooltipAncestors && widget != nullptr; ++level) {
        // The adapter hands its tooltips out on demand and keeps their text
        // under this key; GTK's own is for widgets made elsewhere.
        const auto* tooltip =
            static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "quorvel-tooltip"));
        if (tooltip == nullptr) {
            tooltip = gtk_widget_get_tooltip_text(widget);
        }
        if (tooltip != nullptr && std::strstr(tooltip, kPartiallySelected) != nullptr) {
            return true;
        }
        widget = gtk_widget_get_parent(widget);
    }
    return false;
}

// The button's label text: its own label, or the text of a label child.
const char* buttonLabel(GtkButton* button) {
    if (const char* label = gtk_button_get_label(button); label != nullptr) {
        return label;
    }
    GtkWidget* child = gtk_button_get_child(button);
    return child != nullptr && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : nullptr;
}

void addClassOnce(GtkWidget* widget, const char* cssClass) {
    if (!gtk_widget_has_css_class(widget, cssClass)) {
        gtk_widget_add_css_class(widget, cssClass);
    }
}

void keyButtonWidget(GtkButton* button, bool historyWindow) {
    const char* label = buttonLabel(button);
    if (label == nullptr || label[0] == '\0') {
        return;
    }
    auto keying = quorvel::bridge::keyButton(label, historyWindow);
    GtkWidget* widget = GTK_WIDGET(button);
    if (keying.cssClass != nullptr) {
        if (gtk_button_get_has_frame(button)) {
            gtk_button_set_has_frame(button, FALSE);
        }
        addClassOnce(widget, keying.cssClass);
        if (keying.accessibleLabel != nullptr) {
            nameButton(widget, keying.accessibleLabel);
        }
    }
    if (keying.clean) {
        addClassOnce(widget, "quorvel-clean");
    }
}

void markPartial(GtkCheckButton* check) {
    bool partial = tooltipSaysPartial(GTK_WIDGET(check));
    if (static_cast<bool>(gtk_check_button_get_inconsistent(check)) != partial) {
        gtk_check_button_set_inconsistent(check, partial);
    }
}

void walkTree(GtkWidget* widget, bool historyWindow) {
    if (GTK_IS_CHECK_BUTTON(widget)) {
        markPartial(GTK_CHECK_BUTTON(widget));
    } else if (GTK_IS_BUTTON(widget)) {
        keyButtonWidget(GTK_BUTTON(widget), historyWindow);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        walkTree(child, historyWindow);
    }
}

bool isHistoryWindow(GtkWindow* window) {
    const char* title = gtk_window_get_title(window);
    return title != nullptr && std::strcmp(title, "Cleaning History") == 0;
}

// A queued walk runs before the render that a finished load or a scan batch
// has queued behind it, so the controls that render brings would wait for the
// next walk with their default look. A button or check box shown in one of
// the application's windows is therefore keyed as it is mapped, before it is
// drawn: rows a lazy list makes as they come into sight need no walk.
gboolean keyOnMap(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) {
        return TRUE;
    }
    auto* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (!GTK_IS_BUTTON(object) && !GTK_IS_CHECK_BUTTON(object)) {
        return TRUE;
    }
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(object));
    GtkApplication* app = quorvel::bridge::defaultGtkApplication();
    if (app == nullptr || !GTK_IS_WINDOW(root) ||
        gtk_window_get_application(GTK_WINDOW(root)) != app) {
        return TRUE;
    }
    if (GTK_IS_CHECK_BUTTON(object)) {
        markPartial(GTK_CHECK_BUTTON(object));
    } else {
        keyButtonWidget(GTK_BUTTON(object), isHistoryWindow(GTK_WINDOW(root)));
    }
    return TRUE;
}

void installMapHook() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    g_type_class_unref(g_type_class_ref(GTK_TYPE_BUTTON));
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, keyOnMap, nullptr,
                               nullptr);
}

void walkWindows() {
    GtkApplication* app = quorvel::bridge::defaultGtkApplication();
    if (app == nullptr) {
        return;
    }
    const gint64 began = g_get_monotonic_time();
    for (GList* item = gtk_application_get_windows(app); item != nullptr; item = item->next) {
        if (!GTK_IS_WINDOW(item->data)) {
            continue;
        }
        walkTree(GTK_WIDGET(item->data), isHistoryWindow(GTK_WINDOW(item->data)));
    }
    if (std::FILE* log = quorvel::bridge::heartbeatFile(); log != nullptr) {
        std::fprintf(log, "walker_us %lld\n",
                     static_cast<long long>(g_get_monotonic_time() - began));
        std::fflush(log);
    }
}

gboolean queuedWalkRuns(gpointer) {
    // Cleared first: a call made during the walk queues a new one.
    queuedWalk = 0;
    walkWindows();
    return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" void quorvel_schedule_disclosure_names(void) {
    installMapHook();
    if (queuedWalk != 0) {
        return;
    }
    queuedWalk = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, queuedWalkRuns, nullptr, nullptr);
}

extern "C" void quorvel_walk_disclosure_names(void) {
    installMapHook();
    if (queuedWalk != 0) {
        g_source_remove(queuedWalk);
        queuedWalk = 0;
    }
    walkWindows();
}
