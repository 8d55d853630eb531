#pragma once

#include <gtk/gtk.h>

// The label of every text view and of the off-screen measuring label: a
// GtkLabel whose size request, once both sides are set above 0, is exactly the
// size it reports, so the size measured for a text is the size GTK allocates
// without measuring the label again. Otherwise it measures as a GtkLabel,
// with the widths of a text kept for the next label of the same text.
namespace quorvel::gtk {

GType customLabelGetType();
// A new label (floating reference) with empty text, aligned to the start and
// the top, wrapping by word or character, ellipsizing at the end.
GtkWidget* customLabelNew();
bool isCustomLabel(GtkWidget* widget);
// Sets the size request and makes the label's own layout wrap or ellipsize
// inside that height.
void customLabelSetSizeRequest(GtkWidget* label, int width, int height);

}  // namespace quorvel::gtk
