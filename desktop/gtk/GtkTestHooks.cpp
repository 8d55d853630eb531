#include "desktop/gtk/GtkTestHooks.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace quorvel::gtk {
namespace {

void report(const std::string& line) {
    if (const char* file = std::getenv("QUORVEL_DESKTOP_TEST_LOG"); file != nullptr) {
        std::ofstream(file, std::ios::app) << line << "\n" << std::flush;
    }
}

// The first shown widget below any window that matches, depth first.
GtkWidget* find(const std::function<bool(GtkWidget*)>& matches) {
    std::function<GtkWidget*(GtkWidget*)> below = [&](GtkWidget* widget) -> GtkWidget* {
        if (!gtk_widget_get_visible(widget)) {
            return nullptr;
        }
        if (matches(widget)) {
            return widget;
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
             child = gtk_widget_get_next_sibling(child)) {
            if (GtkWidget* found = below(child)) {
                return found;
            }
        }
        return nullptr;
    };
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(windows, i));
        GtkWidget* found = below(window);
        g_object_unref(window);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

std::string buttonLabel(GtkWidget* button) {
    if (const char* label = gtk_button_get_label(GTK_BUTTON(button)); label != nullptr) {
        return label;
    }
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
    return child != nullptr && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

// The label, or with a final "*" any label that begins with the rest.
bool labelMatches(const std::string& wanted, const std::string& label) {
    if (!wanted.empty() && wanted.back() == '*') {
        return label.compare(0, wanted.size() - 1, wanted, 0, wanted.size() - 1) == 0;
    }
    return label == wanted;
}

void press(GSimpleAction*, GVariant* parameter, gpointer) {
    const std::string label = g_variant_get_string(parameter, nullptr);
    GtkWidget* button = find([&label](GtkWidget* widget) {
        return GTK_IS_BUTTON(widget) && labelMatches(label, buttonLabel(widget));
    });
    if (button == nullptr) {
        report("press " + label + " missing");
    } else if (!gtk_widget_is_sensitive(button)) {
        report("press " + label + " insensitive");
    } else {
        report("press " + label + " clicked");
        g_signal_emit_by_name(button, "clicked");
    }
}

void type(GSimpleAction*, GVariant* parameter, gpointer) {
    const char* placeholder = nullptr;
    const char* text = nullptr;
    g_variant_get(parameter, "(&s&s)", &placeholder, &text);
    const std::string wanted = placeholder;
    GtkWidget* entry = find([&wanted](GtkWidget* widget) {
        if (!GTK_IS_ENTRY(widget)) {
            return false;
        }
        const char* shown = gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
        return shown != nullptr && wanted == shown;
    });
    if (entry == nullptr) {
        report("type " + wanted + " missing");
        return;
    }
    gtk_editable_set_text(GTK_EDITABLE(entry), text);
    report("type " + wanted + " set");
}

}  // namespace

void installTestHooks(GtkApplication* application) {
    static const GActionEntry entries[] = {
        {"test-press", press, "s", nullptr, nullptr, {0, 0, 0}},
        {"test-type", type, "(ss)", nullptr, nullptr, {0, 0, 0}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                    nullptr);
}

}  // namespace quorvel::gtk
