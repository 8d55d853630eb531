#pragma once

#include <gtk/gtk.h>

namespace quorvel::gtk {

// GTK scrolls a scroll area only as far as the focused control itself: a
// check box at the bottom edge leaves the rest of its row cut off. For the
// scroll area `scrolled` (its content set), the window scrolls each newly
// focused control's row (its nearest row stack inside the area) fully into
// view when the row fits, else the control. Main thread only.
void keepFocusedRowsInView(GtkWidget* scrolled);

}  // namespace quorvel::gtk
