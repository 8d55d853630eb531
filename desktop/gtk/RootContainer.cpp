/*
 * Implements a GTK widget that passes its child's measurements up and its own whole allocation
 * down. The width and height kept in the instance are what resize reports are compared with: an
 * allocation that differs is stored and sent to the callback, while preempting overwrites them
 * beforehand, so the matching allocation stays quiet.
 */
#include "desktop/gtk/RootContainer.hpp"

#include <utility>

struct _QuorvelRootContainer {
    GtkWidget parent_instance;
    GtkWidget* child;
    int width;
    int height;
    // Heap-held: the instance memory is GObject's and runs no constructors.
    std::function<void(quorvel::gtk::PixelSize)>* resized;
};

G_DEFINE_FINAL_TYPE(QuorvelRootContainer, quorvel_root_container, GTK_TYPE_WIDGET)

namespace {

void rootMeasure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                 int* natural, int* minimumBaseline, int* naturalBaseline) {
    auto* self = QUORVEL_ROOT_CONTAINER(widget);
    *minimum = 0;
    *natural = 0;
    *minimumBaseline = -1;
    *naturalBaseline = -1;
    // Without a child the container asks for no room and keeps the zeros above.
    if (self->child != nullptr) {
        gtk_widget_measure(self->child, orientation, forSize, minimum, natural, nullptr, nullptr);
    }
}

void rootSizeAllocate(GtkWidget* widget, int width, int height, int baseline) {
    auto* self = QUORVEL_ROOT_CONTAINER(widget);
    if (self->child != nullptr) {
        gtk_widget_allocate(self->child, width, height, baseline, nullptr);
    }
    // Checked only after the child has its allocation, which it needs even when the size is
    // unchanged. After a preemption to 800 × 600, an allocation of 800 × 600 returns here and one
    // of 801 × 600 is reported.
    if (width == self->width && height == self->height) {
        return;
    }
    // Stored before the callback runs, so rootContainerSize already gives the new size inside it.
    self->width = width;
    self->height = height;
    if (self->resized != nullptr && *self->resized) {
        (*self->resized)(quorvel::gtk::PixelSize{width, height});
    }
}

// GTK wants children unparented before their parent is finalized. Both pointers are nulled as they
// are released, since dispose can run again.
void rootDispose(GObject* object) {
    auto* self = QUORVEL_ROOT_CONTAINER(object);
    if (self->child != nullptr) {
        gtk_widget_unparent(std::exchange(self->child, nullptr));
    }
    delete std::exchange(self->resized, nullptr);
    G_OBJECT_CLASS(quorvel_root_container_parent_class)->dispose(object);
}

}  // namespace

static void quorvel_root_container_class_init(QuorvelRootContainerClass* klass) {
    GTK_WIDGET_CLASS(klass)->measure = rootMeasure;
    GTK_WIDGET_CLASS(klass)->size_allocate = rootSizeAllocate;
    G_OBJECT_CLASS(klass)->dispose = rootDispose;
}

static void quorvel_root_container_init(QuorvelRootContainer* self) {
    self->child = nullptr;
    self->width = 0;
    self->height = 0;
    self->resized = nullptr;
}

namespace quorvel::gtk {

GtkWidget* rootContainerNew() {
    return GTK_WIDGET(g_object_new(QUORVEL_TYPE_ROOT_CONTAINER, nullptr));
}

void rootContainerSetChild(QuorvelRootContainer* root, GtkWidget* child) {
    if (root->child == child) {
        return;
    }
    if (root->child != nullptr) {
        gtk_widget_unparent(std::exchange(root->child, nullptr));
    }
    if (child != nullptr) {
        // Parenting takes over a floating reference, so a newly made child is owned by the
        // container from here.
        gtk_widget_set_parent(child, GTK_WIDGET(root));
        root->child = child;
    }
    gtk_widget_queue_resize(GTK_WIDGET(root));
}

GtkWidget* rootContainerChild(QuorvelRootContainer* root) {
    return root->child;
}

void rootContainerSetResizeCallback(QuorvelRootContainer* root,
                                    std::function<void(PixelSize)> callback) {
    delete std::exchange(root->resized, new std::function<void(PixelSize)>(std::move(callback)));
}

void rootContainerPreempt(QuorvelRootContainer* root, PixelSize size) {
    root->width = size.width;
    root->height = size.height;
}

PixelSize rootContainerSize(QuorvelRootContainer* root) {
    return PixelSize{root->width, root->height};
}

}  // namespace quorvel::gtk
