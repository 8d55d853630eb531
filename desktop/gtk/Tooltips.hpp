#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string_view>

// Tooltips handed to GTK when it asks for one. Setting a tooltip's text the
// GTK way makes GTK query the pointer's position at once, a synchronous round
// trip to the display server per widget; here a widget only says that it has
// a tooltip, and its text goes out from its "query-tooltip" handler. Main
// thread only.
namespace quorvel::gtk {

// The object data key of a widget's tooltip text (a NUL-terminated UTF-8
// string the widget owns), for what reads tooltips outside the adapter.
inline constexpr const char* kTooltipDataKey = "quorvel-tooltip";

// Gives the widget its tooltip, plain text ("" for none); touches nothing when
// the text is the one it has. Returns whether it changed.
bool setTooltip(GtkWidget* widget, std::string_view text);
// The widget's tooltip text: the adapter's, else GTK's own; nullptr for none.
const char* tooltipText(GtkWidget* widget);
// How many times a tooltip changed, in the process.
std::size_t tooltipChanges();

}  // namespace quorvel::gtk
