#include "desktop/gtk/CustomLabel.hpp"

namespace quorvel::gtk {

namespace {

// GtkLabel's class structure is private, so the subclass takes its sizes
// from the type system and overrides only the measure function.
void (*parentMeasure)(GtkWidget*, GtkOrientation, int, int*, int*, int*, int*) = nullptr;

void measure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
             int* minimumBaseline, int* naturalBaseline) {
    int width = -1, height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    if (width > 0 && height > 0) {
        int size = orientation == GTK_ORIENTATION_HORIZONTAL ? width : height;
        *minimum = size;
        *natural = size;
        *minimumBaseline = -1;
        *naturalBaseline = -1;
        return;
    }
    parentMeasure(widget, orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    // A label that wraps and ellipsizes, asked for its width at a given
    // height, can answer a natural width below its minimum (the width of the
    // ellipsis and a character); GTK warns and the text would be clipped.
    if (*natural < *minimum) {
        *natural = *minimum;
    }
}

void classInit(gpointer klass, gpointer) {
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    parentMeasure = widgetClass->measure;
    widgetClass->measure = measure;
}

}  // namespace

GType customLabelGetType() {
    static GType type = [] {
        GTypeQuery parent;
        g_type_query(GTK_TYPE_LABEL, &parent);
        return g_type_register_static_simple(GTK_TYPE_LABEL, "QuorvelCustomLabel",
                                             parent.class_size, classInit, parent.instance_size,
                                             nullptr, GTypeFlags(0));
    }();
    return type;
}

GtkWidget* customLabelNew() {
    auto* label = GTK_WIDGET(g_object_new(customLabelGetType(), nullptr));
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    // A wrapping text asks for its width on one line and wraps only where
    // less is offered; GTK's own guess wraps it at a fraction of the room.
    gtk_label_set_natural_wrap_mode(GTK_LABEL(label), GTK_NATURAL_WRAP_NONE);
    return label;
}

bool isCustomLabel(GtkWidget* widget) {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, customLabelGetType());
}

void customLabelSetSizeRequest(GtkWidget* label, int width, int height) {
    int oldWidth = -1, oldHeight = -1;
    gtk_widget_get_size_request(label, &oldWidth, &oldHeight);
    if (oldWidth != width || oldHeight != height) {
        gtk_widget_set_size_request(label, width, height);
    }
    // Asking for the layout makes one, which GTK makes again when the text
    // is set: only a label that has or had a height of its own needs it.
    // Without one it ellipsizes as GTK sets it up, at its line limit or first.
    if (height > 0 || oldHeight > 0) {
        if (PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label))) {
            const int lines = gtk_label_get_lines(GTK_LABEL(label));
            pango_layout_set_height(layout, height > 0  ? height * PANGO_SCALE
                                            : lines > 0 ? -lines
                                                        : -1);
        }
    }
}

}  // namespace quorvel::gtk
