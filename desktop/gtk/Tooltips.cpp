/*
 * Keeps a widget's tooltip text as object data on the widget itself. setTooltip stores the text
 * and sets GTK's has-tooltip flag; onQueryTooltip reads the text back at query time, so a later
 * text needs no new connection.
 */
#include "desktop/gtk/Tooltips.hpp"

#include <string>

namespace quorvel::gtk {

namespace {

std::size_t changes = 0;

GQuark handlerQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-tooltip-handler");
    return quark;
}

gboolean onQueryTooltip(GtkWidget* widget, int, int, gboolean, GtkTooltip* tooltip, gpointer) {
    const auto* text =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kTooltipDataKey));
    if (text == nullptr || text[0] == '\0') {
        return FALSE;
    }
    // Plain text, never markup.
    gtk_tooltip_set_text(tooltip, text);
    return TRUE;
}

}  // namespace

bool setTooltip(GtkWidget* widget, std::string_view text) {
    const auto* current =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kTooltipDataKey));
    // No stored text counts as "", so clearing a widget that never had a tooltip returns here,
    // uncounted and with no handler connected.
    if (text == (current != nullptr ? std::string_view(current) : std::string_view())) {
        return false;
    }
    ++changes;
    // The quark marks the handler as connected. It stays when the text is cleared, so setting "a",
    // "" and "b" connects once.
    if (g_object_get_qdata(G_OBJECT(widget), handlerQuark()) == nullptr) {
        g_signal_connect(widget, "query-tooltip", G_CALLBACK(onQueryTooltip), nullptr);
        g_object_set_qdata(G_OBJECT(widget), handlerQuark(), GINT_TO_POINTER(1));
    }
    if (text.empty()) {
        g_object_set_data(G_OBJECT(widget), kTooltipDataKey, nullptr);
    } else {
        // A string_view need not end in NUL, hence the terminated copy; g_free releases it when
        // the data is replaced or the widget goes.
        g_object_set_data_full(G_OBJECT(widget), kTooltipDataKey,
                               g_strndup(text.data(), text.size()), g_free);
    }
    // Only the flag: GTK asks for the text when the pointer rests on the widget.
    gtk_widget_set_has_tooltip(widget, !text.empty());
    return true;
}

const char* tooltipText(GtkWidget* widget) {
    if (const auto* own =
            static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kTooltipDataKey))) {
        return own;
    }
    return gtk_widget_get_tooltip_text(widget);
}

std::size_t tooltipChanges() {
    return changes;
}

}  // namespace quorvel::gtk
