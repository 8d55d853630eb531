#pragma once

#include <gtk/gtk.h>

// The widget of image nodes: draws its texture scaled to its whole
// allocation, inside rounded corners of its own radius. A side with a size
// request is exactly that size; a side without one takes the texture's size
// along it (kept in proportion to a requested other side), so a framed
// picture never grows with the room its container offers.
namespace quorvel::gtk {

GtkWidget* pictureViewNew();
bool isPictureView(GtkWidget* widget);
// Takes its own reference; null shows nothing.
void pictureViewSetTexture(GtkWidget* picture, GdkTexture* texture);
GdkTexture* pictureViewTexture(GtkWidget* picture);
void pictureViewSetCornerRadius(GtkWidget* picture, double radius);

}  // namespace quorvel::gtk
