#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>

#include "desktop/ui/Reconciler.hpp"

namespace quorvel::gtk {

// A scroll area's scrolled-window policies: automatic along each axis it
// scrolls in, never along the others (the content is clipped there).
struct ScrollPolicies {
    GtkPolicyType horizontal, vertical;
    bool operator==(const ScrollPolicies&) const = default;
};
ScrollPolicies scrollPolicies(ui::Axis axes);

// The GTK 4 widgets of the view tree, one kind's widget made, updated and
// filled by the kind's row of WidgetKinds.hpp. GTK lays them out; a node's
// frame, padding and alignment become size requests, CSS and GTK alignment.
// Main thread only.
class GtkWidgetFamilies : public ui::WidgetFamilies {
public:
    // afterUserEvent runs after a user's change of a control has gone to its
    // binding (the window renders again, so a value the program did not take
    // is pushed back). setRootChild puts the top widget into the window's
    // root container (nullptr: take it out); without it a GtkWindow gets it
    // as its child and a GtkBox appends it.
    explicit GtkWidgetFamilies(
        std::function<void()> afterUserEvent = {},
        std::function<void(GtkWidget* root, GtkWidget* child)> setRootChild = {});

    ui::WidgetHandle create(const ui::Node& node, const ui::Environment& environment) override;
    void update(ui::WidgetHandle widget, const ui::Node& node,
                const ui::Environment& environment) override;
    void refresh(ui::WidgetHandle widget, const ui::Node& node,
                 const ui::Environment& environment) override;
    void insert(ui::WidgetHandle container, ui::WidgetHandle child, std::size_t index) override;
    void move(ui::WidgetHandle container, ui::WidgetHandle child, std::size_t index) override;
    void remove(ui::WidgetHandle container, ui::WidgetHandle child) override;
    void discard(ui::WidgetHandle widget) override;
    // Its pixels, or its file decoded (once per file, cachedImageFile).
    bool drawsImage(const ui::Node& node) override;

    // Widgets whose GTK state an update changed (text, properties or CSS).
    std::size_t touched() const { return touched_; }

private:
    // The top widget into or out of a root that is not one of the view's
    // containers (child nullptr: `old` goes).
    void setTopChild(GtkWidget* container, GtkWidget* child, GtkWidget* old);

    std::function<void()> afterUserEvent_;
    std::function<void(GtkWidget*, GtkWidget*)> setRootChild_;
    std::size_t touched_ = 0;
};

}  // namespace quorvel::gtk
