#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Node.hpp"
#include "desktop/ui/Reconciler.hpp"

// Builders of the containers that place their children themselves, and of
// widgets a view makes by hand.
namespace quorvel::ui {

// Children at the positions they give with position(x, y), in points from
// the container's top leading corner; later children are drawn above.
Node container(std::vector<Node> children);
// One selectable row per item; the binding holds the selected row, nothing
// for none. The program's selection never comes back as the user's.
Node selectableList(std::vector<Node> items, Binding<std::optional<int>> selection);
// The sidebar (200 pixels wide at first) beside the content; the user drags
// the divider between bounds.minimum and about bounds.maximum. onResize gets
// each new sidebar width.
Node splitView(Node sidebar, Node content, SidebarBounds bounds = {},
               std::function<void(double)> onResize = {});

// Where a hosted widget is made and updated: what it keeps across updates
// (its coordinator) and the environment of the latest render.
struct HostedContext {
    std::shared_ptr<void> coordinator;
    Environment environment;
};

// Makes and updates one backend widget for a view. The first render makes
// the coordinator and the widget; every render after that updates the
// widget; when the node goes the widget is dismantled once, later, on the
// main thread.
class Representable {
public:
    virtual ~Representable() = default;
    virtual std::shared_ptr<void> makeCoordinator() { return nullptr; }
    virtual WidgetHandle makeWidget(HostedContext& context) = 0;
    virtual void updateWidget(WidgetHandle widget, HostedContext& context) = 0;
    virtual void dismantleWidget(WidgetHandle, const std::shared_ptr<void>&) {}
};

// A new representable each render is fine: the widget stays.
Node hosted(std::shared_ptr<Representable> representable);

}  // namespace quorvel::ui
