/*
 * Registers a widget type that holds one texture and a corner radius and draws the texture
 * stretched over its allocation. The setters change that state and queue just what it calls for: a
 * texture asks for a resize, since measure reads its size, while a new radius asks for a redraw.
 * The type is registered when the first picture is made or tested for.
 */
#include "desktop/gtk/PictureView.hpp"

namespace quorvel::gtk {

namespace {

// GObject hands out instances zero-filled and no init function is registered, so a new picture has
// no texture and radius 0. The parent must stay the first member for the GObject casts to hold.
struct PictureView {
    GtkWidget parent;
    GdkTexture* texture;
    double cornerRadius;
};

struct PictureViewClass {
    GtkWidgetClass parent;
};

GType pictureViewType();

PictureView* asPicture(GtkWidget* widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(widget, pictureViewType(), PictureView);
}

// Dispose can run more than once; clearing also nulls the pointer, so the reference is dropped
// once.
void dispose(GObject* object) {
    PictureView* self = asPicture(GTK_WIDGET(object));
    g_clear_object(&self->texture);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->dispose(object);
}

void measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
             int* minimumBaseline, int* naturalBaseline) {
    PictureView* self = asPicture(widget);
    int width = -1, height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    bool horizontal = orientation == GTK_ORIENTATION_HORIZONTAL;
    int requested = horizontal ? width : height;
    int size = 0;
    if (requested > 0) {
        size = requested;
    } else if (self->texture != nullptr) {
        int textureWidth = gdk_texture_get_width(self->texture);
        int textureHeight = gdk_texture_get_height(self->texture);
        int other = horizontal ? height : width;
        // With the other side requested, this one follows the texture's proportions, rounded to
        // the nearest pixel: a 50 × 30 texture at a requested height of 22 gives 22 × 1.667 + 0.5
        // = 37.17, so 37 wide.
        if (other > 0) {
            double ratio = horizontal ? double(textureWidth) / textureHeight
                                      : double(textureHeight) / textureWidth;
            size = static_cast<int>(other * ratio + 0.5);
        } else {
            size = horizontal ? textureWidth : textureHeight;
        }
    }
    *minimum = size;
    *natural = size;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
}

// Neither side depends on the room offered along the other, which is why measure ignores its
// for-size argument.
GtkSizeRequestMode requestMode(GtkWidget*) {
    return GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

void snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    PictureView* self = asPicture(widget);
    if (self->texture == nullptr) {
        return;
    }
    float width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, width, height);
    bool rounded = self->cornerRadius > 0;
    if (rounded) {
        GskRoundedRect clip;
        gsk_rounded_rect_init_from_rect(&clip, &bounds, static_cast<float>(self->cornerRadius));
        gtk_snapshot_push_rounded_clip(snapshot, &clip);
    }
    gtk_snapshot_append_texture(snapshot, self->texture, &bounds);
    // A pushed clip needs its pop, so both hang on the same flag.
    if (rounded) {
        gtk_snapshot_pop(snapshot);
    }
}

void classInit(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->dispose = dispose;
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->measure = measure;
    widgetClass->get_request_mode = requestMode;
    widgetClass->snapshot = snapshot;
    gtk_widget_class_set_css_name(widgetClass, "picture");
}

GType pictureViewType() {
    static GType type = g_type_register_static_simple(GTK_TYPE_WIDGET, "QuorvelPictureView",
                                                      sizeof(PictureViewClass), classInit,
                                                      sizeof(PictureView), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

GtkWidget* pictureViewNew() {
    return GTK_WIDGET(g_object_new(pictureViewType(), nullptr));
}

bool isPictureView(GtkWidget* widget) {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, pictureViewType());
}

void pictureViewSetTexture(GtkWidget* picture, GdkTexture* texture) {
    PictureView* self = asPicture(picture);
    // Referenced before the old texture is released: setting the same one again could otherwise
    // free it in between.
    if (texture != nullptr) {
        g_object_ref(texture);
    }
    g_clear_object(&self->texture);
    self->texture = texture;
    gtk_widget_queue_resize(picture);
}

// Borrowed: no reference is added for the caller.
GdkTexture* pictureViewTexture(GtkWidget* picture) {
    return asPicture(picture)->texture;
}

void pictureViewSetCornerRadius(GtkWidget* picture, double radius) {
    PictureView* self = asPicture(picture);
    if (self->cornerRadius != radius) {
        self->cornerRadius = radius;
        gtk_widget_queue_draw(picture);
    }
}

}  // namespace quorvel::gtk
