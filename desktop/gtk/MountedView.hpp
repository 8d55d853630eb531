#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "desktop/gtk/GtkSheetPresenter.hpp"
#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/ui/Host.hpp"
#include "desktop/ui/Reconciler.hpp"

namespace quorvel::gtk {

// A window's view in GTK: every render of the host is reconciled into the
// widgets under `root`, and every user change of a control asks the host for
// a render, so a value the program did not take is pushed back. The host's
// sheets and alerts show over the window that holds `root`. Every window
// starts from the dark scheme. Main thread only; lives no longer than root
// and host.
class MountedView {
public:
    // setRootChild as for GtkWidgetFamilies (a window's root container).
    MountedView(ui::Host& host, GtkWidget* root,
                std::function<void(GtkWidget* root, GtkWidget* child)> setRootChild = {});
    ~MountedView();
    MountedView(const MountedView&) = delete;
    MountedView& operator=(const MountedView&) = delete;

    ui::Reconciler& reconciler() { return reconciler_; }
    GtkWidgetFamilies& families() { return families_; }
    GtkSheetPresenter& sheets() { return sheets_; }

private:
    ui::Host& host_;
    GtkWidgetFamilies families_;
    ui::Reconciler reconciler_;
    GtkSheetPresenter sheets_;
};

}  // namespace quorvel::gtk
