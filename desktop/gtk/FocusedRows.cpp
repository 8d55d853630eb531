#include "desktop/gtk/FocusedRows.hpp"

#include "desktop/gtk/WidgetData.hpp"

namespace quorvel::gtk {

namespace {

GQuark watchedQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-focused-rows");
    return quark;
}

// The widget's top and height in the viewport's content at no scroll. From
// the last layout, so also right after an earlier focus move scrolled
// without laying out again (a held Tab key).
bool placeInContent(GtkWidget* widget, GtkWidget* viewport, GtkWidget* content, double& top,
                    double& height) {
    graphene_rect_t bounds, origin;
    if (!gtk_widget_compute_bounds(widget, viewport, &bounds) ||
        !gtk_widget_compute_bounds(content, viewport, &origin)) {
        return false;
    }
    top = bounds.origin.y - origin.origin.y + gtk_widget_get_margin_top(content);
    height = bounds.size.height;
    return true;
}

void scrollTo(GtkWidget* viewport, GtkWidget* row, GtkWidget* focus) {
    GtkWidget* content = gtk_viewport_get_child(GTK_VIEWPORT(viewport));
    GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(viewport));
    if (content == nullptr || vertical == nullptr) {
        return;
    }
    double top = 0, height = 0;
    // A row taller than the area would push its focused control out.
    if (row == nullptr || !placeInContent(row, viewport, content, top, height) ||
        height > gtk_adjustment_get_page_size(vertical)) {
        if (!placeInContent(focus, viewport, content, top, height)) {
            return;
        }
    }
    gtk_adjustment_clamp_page(vertical, top, top + height);
}

void focusMoved(GtkWindow* window, GParamSpec*, gpointer) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    // Each scroll area the focus is in, innermost first, with the nearest
    // row inside it.
    GtkWidget* row = nullptr;
    for (GtkWidget* widget = focus; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
        if (GTK_IS_VIEWPORT(widget)) {
            // Areas GTK still scrolls itself are left to it.
            if (!gtk_viewport_get_scroll_to_focus(GTK_VIEWPORT(widget))) {
                scrollTo(widget, row, focus);
            }
            row = nullptr;
        } else if (row == nullptr) {
            const WidgetData* data = findWidgetData(widget);
            if (data != nullptr && data->kind == ui::Kind::row) {
                row = widget;
            }
        }
    }
}

// Once per window, the first time one of its scroll areas is shown.
void watchWindow(GtkWidget* scrolled, gpointer) {
    GtkRoot* root = gtk_widget_get_root(scrolled);
    if (!GTK_IS_WINDOW(root) || g_object_get_qdata(G_OBJECT(root), watchedQuark()) != nullptr) {
        return;
    }
    g_object_set_qdata(G_OBJECT(root), watchedQuark(), GINT_TO_POINTER(1));
    g_signal_connect(root, "notify::focus-widget", G_CALLBACK(focusMoved), nullptr);
}

}  // namespace

void keepFocusedRowsInView(GtkWidget* scrolled) {
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    if (!GTK_IS_VIEWPORT(viewport)) {
        return;
    }
    // GTK's own scroll to the focus is animated and would undo this one.
    gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), FALSE);
    if (g_object_get_qdata(G_OBJECT(scrolled), watchedQuark()) == nullptr) {
        g_object_set_qdata(G_OBJECT(scrolled), watchedQuark(), GINT_TO_POINTER(1));
        g_signal_connect(scrolled, "map", G_CALLBACK(watchWindow), nullptr);
        if (gtk_widget_get_mapped(scrolled)) {
            watchWindow(scrolled, nullptr);
        }
    }
}

}  // namespace quorvel::gtk
