#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "desktop/ui/Node.hpp"

namespace quorvel::ui {

// A backend's widget, opaque to the view layer.
using WidgetHandle = void*;

// What a backend offers the reconciler: one widget per node that has one
// (hasWidget), created once and updated after. Containers hold their
// children's widgets in the order the reconciler places them; the backend
// lays them out itself.
class WidgetFamilies {
public:
    virtual ~WidgetFamilies() = default;

    // A new widget for the node's kind, holding no children yet; update()
    // follows at once with the same node.
    virtual WidgetHandle create(const Node& node, const Environment& environment) = 0;
    // Brings the widget to the node's properties; called after create() and
    // whenever the node or its environment differs from the last render.
    virtual void update(WidgetHandle widget, const Node& node, const Environment& environment) = 0;
    // Called on every render for kinds with live parts (hasLiveParts), after
    // update() if that ran: installs the newest actions and reconciles a
    // control against the widget's actual state.
    virtual void refresh(WidgetHandle, const Node&, const Environment&) {}

    // Placement of a container's children; index counts the container's
    // child widgets in order.
    virtual void insert(WidgetHandle container, WidgetHandle child, std::size_t index) = 0;
    virtual void move(WidgetHandle container, WidgetHandle child, std::size_t index) = 0;
    virtual void remove(WidgetHandle container, WidgetHandle child) = 0;
    // The widget's node is gone from the tree (after it was removed from its
    // container): drop whatever the backend keeps for it. Called for every
    // widget of a gone subtree, innermost first.
    virtual void discard(WidgetHandle) {}
    // Whether an image node's picture can be drawn; one that cannot shows
    // its fallback (its child) instead.
    virtual bool drawsImage(const Node&) { return true; }
};

// Mounts value trees into one root container and keeps them in step: each
// render matches the new tree against the mounted one, siblings by explicit
// key or else by position (and kind), and asks the backend only for what
// changed: create and insert new nodes, move keyed ones, update changed ones,
// remove and discard gone ones.
class Reconciler {
public:
    Reconciler(WidgetFamilies& families, WidgetHandle rootContainer, Environment environment = {});
    ~Reconciler();
    Reconciler(const Reconciler&) = delete;
    Reconciler& operator=(const Reconciler&) = delete;

    void render(Node tree);
    // The environment the tree starts from (a change updates every node on
    // the next render).
    void setEnvironment(Environment environment) { environment_ = std::move(environment); }
    // The root's widget, or nothing when the tree shows nothing.
    WidgetHandle rootWidget() const;

private:
    struct Mounted;

    void reconcileChildren(Mounted& parent, std::vector<Node>&& next,
                           const Environment& environment);
    // An image the backend cannot draw becomes its fallback; one it can has
    // no children.
    void resolveImage(Node& node);
    std::unique_ptr<Mounted> mount(Node&& node, const Environment& environment);
    void reconcile(Mounted& mounted, Node&& node, const Environment& environment);
    void place(Mounted& container);
    void discardTree(Mounted& mounted);
    static void collectWidgets(const std::vector<std::unique_ptr<Mounted>>& children,
                               std::vector<WidgetHandle>& out);

    WidgetFamilies& families_;
    Environment environment_;
    std::unique_ptr<Mounted> root_;
    std::vector<std::unique_ptr<Mounted>> retired_;
};

}  // namespace quorvel::ui
