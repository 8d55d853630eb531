#pragma once

#include <gtk/gtk.h>

#include <functional>

// A window's content holder: one child that gets the whole allocation. It
// remembers the size it was last given and reports each different size
// through its resize callback; a preempted size counts as given, so a size the
// program asked for is not reported back as the user's.
G_BEGIN_DECLS
#define QUORVEL_TYPE_ROOT_CONTAINER (quorvel_root_container_get_type())
G_DECLARE_FINAL_TYPE(QuorvelRootContainer, quorvel_root_container, QUORVEL, ROOT_CONTAINER,
                     GtkWidget)
G_END_DECLS

namespace quorvel::gtk {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

GtkWidget* rootContainerNew();
// Replaces the child (the old one is unparented).
void rootContainerSetChild(QuorvelRootContainer* root, GtkWidget* child);
GtkWidget* rootContainerChild(QuorvelRootContainer* root);
void rootContainerSetResizeCallback(QuorvelRootContainer* root,
                                    std::function<void(PixelSize)> callback);
void rootContainerPreempt(QuorvelRootContainer* root, PixelSize size);
// (0, 0) until the first allocation or preemption.
PixelSize rootContainerSize(QuorvelRootContainer* root);

}  // namespace quorvel::gtk
