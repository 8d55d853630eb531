#pragma once

#include <gtk/gtk.h>

#include <cstddef>

#include "desktop/gtk/WidgetData.hpp"
#include "desktop/ui/ControlStyling.hpp"
#include "desktop/ui/Node.hpp"
#include "desktop/ui/Reconciler.hpp"

// The one table of widget kinds: for each kind of node, how its GTK widget is
// made, brought to its node, given the newest closures and how it holds its
// children. GtkWidgetFamilies does what every widget shares (size request,
// margins, tooltip, placement) and hands the rest to the kind's row. Each row
// sits beside its functions, in the file of its family. Main thread only.
namespace quorvel::gtk {

// How a container places its children across its axis.
enum class Stacking {
    none,        // each child fills the container
    vertical,    // a column: across by the column's alignment
    horizontal,  // a row: across by the row's vertical alignment
    layered,     // layers: both ways by the layers' alignments
};

// How a container holds its children's widgets; index counts them in the
// view's order.
struct ChildSlots {
    void (*insert)(GtkWidget* container, GtkWidget* child, std::size_t index);
    void (*move)(GtkWidget* container, GtkWidget* child, std::size_t index);
    void (*remove)(GtkWidget* container, GtkWidget* child);
};

struct KindRow {
    ui::Kind kind = ui::Kind::nothing;
    // A new widget for the node, holding no children yet. `families` makes
    // the widgets of rows a widget mounts itself (lazy lists).
    GtkWidget* (*create)(const ui::Node& node, ui::WidgetFamilies& families) = nullptr;
    // Connects the adapter's handlers once, after create; `data` is the
    // widget's, its kind and after-user-event set. Nothing: no handlers.
    void (*connect)(GtkWidget* widget, WidgetData& data) = nullptr;
    // On every change of the node's properties or environment; `box` are
    // the declarations of the node's own box (padding, background, corners).
    void (*update)(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment,
                   const ui::CssProperties& box) = nullptr;
    // On every render of a kind with live parts: the newest closures and the
    // program's value. Nothing: none.
    void (*refresh)(GtkWidget* widget, const ui::Node& node) = nullptr;
    // Containers only.
    const ChildSlots* children = nullptr;
    Stacking stacking = Stacking::none;
    // The node left the tree: what the widget keeps beyond its data goes.
    void (*discard)(GtkWidget* widget) = nullptr;
};

// The row of every kind, nothing and group included (they never get a widget).
const KindRow& kindRow(ui::Kind kind);

// The rows, by file.
// GtkWidgetFamilies.cpp: stacks, texts, buttons and the plain widgets.
extern const KindRow nothingKind, groupKind, columnKind, rowKind, layersKind, textKind, buttonKind,
    spacerKind, dividerKind, rectangleKind, scrollKind, checkboxKind, toggleKind, imageKind;
// GtkInputControls.cpp.
extern const KindRow textFieldKind, toggleButtonKind, sliderKind, secureFieldKind, textEditorKind,
    pickerKind, progressBarKind, spinnerKind, datePickerKind;
// GtkDrawing.cpp.
extern const KindRow pathKind, linearGradientKind, radialGradientKind;
// GtkContainers.cpp.
extern const KindRow containerKind, listKind, splitViewKind, fittingKind;
// GtkHosted.cpp.
extern const KindRow hostedKind;
// GtkLazyList.cpp.
extern const KindRow lazyListKind;

}  // namespace quorvel::gtk
