#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "desktop/ui/Containers.hpp"

// Hand-made GTK widgets as views, and hooks that hand a view's GTK widget to
// the program. Main thread only.
namespace quorvel::gtk {

// A view made of one GTK widget of type W that the subclass makes and
// updates itself, with an optional coordinator of type C that lives as long
// as the widget.
template <class W, class C = void>
class GtkWidgetRepresentable : public ui::Representable {
public:
    struct Context {
        C* coordinator;
        const ui::Environment& environment;
    };

    virtual std::shared_ptr<C> makeGtkCoordinator() { return nullptr; }
    virtual W* makeGtkWidget(const Context& context) = 0;
    virtual void updateGtkWidget(W* widget, const Context& context) = 0;
    virtual void dismantleGtkWidget(W*, C*) {}

    std::shared_ptr<void> makeCoordinator() final { return makeGtkCoordinator(); }
    ui::WidgetHandle makeWidget(ui::HostedContext& context) final {
        return makeGtkWidget(typed(context));
    }
    void updateWidget(ui::WidgetHandle widget, ui::HostedContext& context) final {
        updateGtkWidget(static_cast<W*>(widget), typed(context));
    }
    void dismantleWidget(ui::WidgetHandle widget, const std::shared_ptr<void>& coordinator) final {
        dismantleGtkWidget(static_cast<W*>(widget), static_cast<C*>(coordinator.get()));
    }

private:
    static Context typed(ui::HostedContext& context) {
        return Context{static_cast<C*>(context.coordinator.get()), context.environment};
    }
};

// The host of a hosted view (a GtkFixed): the hosted widget, once made, sits
// at (0, 0) in it; nullptr before the first update.
GtkWidget* hostedWidget(GtkWidget* host);

// Hands the node's GTK widget to the hook when the widget is made (and with
// onUpdate at every update): a GtkButton for a button, a GtkLabel for a
// text, a GtkScale for a slider, a GtkEntry for a text field, a
// GtkScrolledWindow for a scroll area, a GtkListBox for a list, a GtkPaned
// for a split view, a GtkBox for a stack, a GtkFixed for a container.
ui::Node inspect(ui::Node node, std::function<void(GtkWidget*)> hook, bool onUpdate = false);
// Hands the application window the node is shown in to the hook, once,
// as soon as the node's widget is in one.
ui::Node inspectWindow(ui::Node node, std::function<void(GtkApplicationWindow*)> hook);

// Runs the node's inspection hooks for the update of its widget.
void runInspections(GtkWidget* widget, const ui::Node& node);

}  // namespace quorvel::gtk
