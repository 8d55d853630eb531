#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <vector>

#include "desktop/gtk/WidgetData.hpp"
#include "desktop/ui/ControlStyling.hpp"
#include "desktop/ui/Node.hpp"

// The helpers the family files share: each defines its own and calls the
// others' (the kinds' rows are in WidgetKinds.hpp). Each adapter handler of a
// control is connected once, at creation; a value the program sets runs with
// it blocked.
namespace quorvel::gtk {

// After the user's change of a control went to its binding: a lazy row
// holding it is built again, and the window renders again.
void afterUserChange(GtkWidget* widget);

// Check boxes, switches and toggle buttons. A user's flip: the value goes to
// the node's binding, then the window renders again.
void userToggled(GtkWidget* widget, bool on);
// The node's newest toggle closure, and its value shown with the adapter's
// handler blocked.
void refreshToggle(GtkWidget* widget, const ui::Node& node);

// The trough rule of a progress bar in the scheme.
std::string progressTroughCss(ui::ColourScheme scheme);
// Replays the steps into the context's current path: every transform of the
// list first, then the steps (a transform step undoes its matrix, so it holds
// for the steps before it); lines and curves that start a list start at
// (0, 0). A transform without an inverse is skipped.
void replayPath(cairo_t* cairo, const std::vector<ui::PathAction>& actions);
// Fills (keeping the path) and strokes the node's path as its drawing area shows it.
void drawPath(cairo_t* cairo, const ui::NodeValues& values);

// Adds the node's tap and hover controllers to the widget the first time
// it has them, and gives them the node's newest actions and environment.
void updateGestures(GtkWidget* widget, const ui::Node& node, const ui::Environment& environment);
// The day within the range: the time itself when inside it, else the
// nearer bound.
double clampDate(double date, const ui::DateRange& range);

// Moves the child to its node's position when it sits in a container (a
// GtkFixed of the adapter's); kept for its insertion otherwise.
void placeAtPosition(GtkWidget* child, const ui::Point& position);
// A split view's end side: as wide as the pane's natural width less the
// sidebar's maximum, never less than 0 (GTK takes no negative request).
int trailingRequest(int naturalWidth, double sidebarMaximum);

// Widgets whose node gives nothing but a box: the box's own look.
void updateBox(GtkWidget* widget, const ui::Node&, const ui::Environment&,
               const ui::CssProperties& box);

// The environment's text style, with the node's own box after it.
ui::CssProperties styled(const ui::Environment& environment, bool isControl,
                         const ui::CssProperties& box);

}  // namespace quorvel::gtk
