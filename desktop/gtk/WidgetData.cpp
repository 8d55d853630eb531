/*
 * Hangs one WidgetData on a widget as GObject qdata: widgetData makes it on a miss, findWidgetData
 * only looks.
 */
#include "desktop/gtk/WidgetData.hpp"

namespace quorvel::gtk {

namespace {

GQuark dataQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-widget-data");
    return quark;
}

}  // namespace

WidgetData& widgetData(GtkWidget* widget) {
    if (WidgetData* found = findWidgetData(widget)) {
        return *found;
    }
    auto* data = new WidgetData;
    // GObject runs this deleter when the widget is finalized, so no reference to the data may
    // outlive the widget.
    g_object_set_qdata_full(G_OBJECT(widget), dataQuark(), data,
                            [](gpointer memory) { delete static_cast<WidgetData*>(memory); });
    return *data;
}

WidgetData* findWidgetData(GtkWidget* widget) {
    return static_cast<WidgetData*>(g_object_get_qdata(G_OBJECT(widget), dataQuark()));
}

}  // namespace quorvel::gtk
