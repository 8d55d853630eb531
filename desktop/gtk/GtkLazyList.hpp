#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>

#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Reconciler.hpp"

// A lazy list's widget: its rows one above the other, each mounted by a
// reconciler of its own only while it is in sight of the scroll area the list
// sits in (all of them outside one, and in a list of two dozen rows or fewer,
// so the keyboard reaches every row of a short list). Rows never made count with the mean
// height of the rows measured, so a list of thousands measures, lays out and
// draws what the rows on screen cost. Until the reader scrolls, a longer list
// keeps the first row in sight where it was: new widths, text sizes and
// measured heights move the scroll area with it, and the rows that come into
// sight are made in the frame that shows them. Main thread only.
G_BEGIN_DECLS
#define QUORVEL_TYPE_LAZY_LIST (quorvel_lazy_list_get_type())
G_DECLARE_FINAL_TYPE(QuorvelLazyList, quorvel_lazy_list, QUORVEL, LAZY_LIST, GtkWidget)
G_END_DECLS

namespace quorvel::gtk {

// Rows are made by `families`, which must outlive the list's rows (see
// lazyListDiscard).
GtkWidget* lazyListNew(ui::WidgetFamilies& families);
// The newest rows and the environment they are built in: the rows made stay
// made (by key, or at their places for rows keyed by their place) and take
// their new content; before the first layout the first rows are made at
// once, so the list has a height in its first frame.
void lazyListSetRows(GtkWidget* list, std::shared_ptr<const ui::LazyRows> rows,
                     const ui::Environment& environment);
// A row's reconciler placing or taking away the row's top widget.
void lazyListInsert(GtkWidget* list, GtkWidget* child);
void lazyListRemove(GtkWidget* list, GtkWidget* child);
// Takes every row down and forgets the rows: the list builds nothing more.
void lazyListDiscard(GtkWidget* list);
// The rows mounted now.
std::size_t lazyListRowsMade(GtkWidget* list);
// The user changed a control inside `widget`'s rows: each lazy list it sits in
// renders that row again when its rows are next set, whatever its stamp says,
// so the control shows its node's value though the model did not change.
void lazyListUserChanged(GtkWidget* widget);

}  // namespace quorvel::gtk
