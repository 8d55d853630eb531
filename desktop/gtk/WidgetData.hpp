#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ui/ControlStyling.hpp"
#include "desktop/ui/Node.hpp"
#include "platform/glib/GRef.hpp"

namespace quorvel::gtk {

// What the adapter keeps for one widget. It lives on the widget itself
// (GObject data) and dies with it, so a new widget at a freed one's address
// never inherits its stamp, metrics or layout.
struct WidgetData {
    ui::Kind kind = ui::Kind::nothing;

    // Styling: the last applied style stamp and the declarations made from
    // the environment with it, the stylesheet class the widget has and that
    // class's rule.
    std::string styleStamp;
    ui::CssProperties styled;
    std::string cssClass;
    std::string cssText;
    glib::GRef<GtkCssProvider> provider;  // popover menus' own rule

    // Measurement: the font of a button's label, the last natural size with
    // its stamp, the Pango pair texts are measured with on this widget.
    std::optional<ui::ButtonTextMetrics> buttonMetrics;
    std::optional<std::pair<std::string, std::pair<int, int>>> natural;
    glib::GRef<PangoContext> pangoContext;
    glib::GRef<PangoLayout> pangoLayout;

    // The newest actions of the node the widget shows.
    std::function<void()> action;
    std::function<void(bool)> onToggle;
    std::function<void(const std::string&)> onEdit;
    std::function<void()> submit;
    std::function<void()> afterUserEvent;
    gulong handler = 0;
    // A button that a sheet makes its default (ui::Modifiers::defaultButton).
    bool defaultButton = false;

    // Placement: what the node asks of its container, and for containers
    // where their children go across their axis.
    bool fillsWidth = false;
    bool fillsHeight = false;
    // The node's frame gives a fixed width or height.
    bool frameFixesWidth = false;
    bool frameFixesHeight = false;
    ui::Alignment alignment = ui::Alignment::center;
    ui::VerticalAlignment verticalAlignment = ui::VerticalAlignment::center;
    // Layers: children in order, the first the main child.
    std::vector<GtkWidget*> layered;
    // In a container: where the widget goes, in points.
    ui::Point position;
    // Inspection hooks ran for the widget's creation.
    bool inspected = false;
    // The node named the widget for screen readers.
    bool named = false;
    // Images: the pixels the picture shows (a new pointer is new content).
    std::shared_ptr<const ui::Pixels> pixels;
};

// The widget's data, made on first use.
WidgetData& widgetData(GtkWidget* widget);
// Nothing for widgets the adapter did not make.
WidgetData* findWidgetData(GtkWidget* widget);

}  // namespace quorvel::gtk
