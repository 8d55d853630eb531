/*
 * Ties a host's render cycle to GTK widgets: the host hands each new tree to the renderer set
 * here, the reconciler turns it into widgets, and the callbacks given to the widget families and
 * the sheet presenter mark the host dirty through its link.
 */
#include "desktop/gtk/MountedView.hpp"

#include <utility>

#include "desktop/gtk/WidgetStyling.hpp"

namespace quorvel::gtk {

namespace {

ui::Environment darkWindow() {
    ui::Environment environment;
    environment.scheme = ui::ColourScheme::dark;
    return environment;
}

}  // namespace

MountedView::MountedView(ui::Host& host, GtkWidget* root,
                         std::function<void(GtkWidget*, GtkWidget*)> setRootChild)
    : host_(host),
      families_([link = host.link()] { link->markDirty(); }, std::move(setRootChild)),
      reconciler_(families_, root, darkWindow()),
      sheets_(
          [root] {
              GtkRoot* window = gtk_widget_get_root(root);
              return window != nullptr && GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr;
          },
          [link = host.link()] { link->markDirty(); }) {
    host_.setRenderer([this, first = true](const ui::Node& tree) mutable {
        // The looks new in this render reach the stylesheet in one load.
        StyleBatch batch(std::exchange(first, false));
        reconciler_.render(tree);
    });
    host_.setSheetPresenter(&sheets_);
}

// The renderer captures `this` and the host was given a pointer to sheets_, so both are taken back
// before the members go.
MountedView::~MountedView() {
    host_.setSheetPresenter(nullptr);
    host_.setRenderer({});
}

}  // namespace quorvel::gtk
