/*
 * Places hand-made GTK widgets inside a GtkFixed host and hands widgets or their window to the
 * program's hooks. A host's state hangs on the widget as a HostData: updateHost stores the
 * environment there and refreshHost, which is passed none, reads it, so the update has to come
 * first. The first refresh makes the coordinator and the child, and each later one passes them to
 * the newest representable. When the host is freed, its destructor queues the dismantling. The
 * inspection half wraps typed hooks in the untyped ones that nodes carry, and runInspections calls
 * them.
 */
#include "desktop/gtk/GtkHosted.hpp"

#include <optional>
#include <utility>

#include "desktop/gtk/GtkMainThreadDrain.hpp"
#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "platform/glib/GRef.hpp"

namespace quorvel::gtk {

namespace {

// What a host keeps: the newest representable, the context and widget made
// on the first update, and how to dismantle that widget.
struct HostData {
    std::shared_ptr<ui::Representable> representable;
    std::optional<ui::HostedContext> context;
    GtkWidget* child = nullptr;
    std::function<void()> cleanUp;
    ui::Environment environment;  // of the newest render

    // Released with the host: the dismantling runs later, on the main
    // thread, and the host does not wait for it.
    ~HostData() {
        // Empty when the host was never refreshed, as then no widget was made.
        if (cleanUp) {
            GtkMainThreadDrain::shared().enqueue(std::move(cleanUp));
        }
    }
};

GQuark hostQuark() {
    static GQuark quark = g_quark_from_static_string("quorvel-host-data");
    return quark;
}

HostData* findHost(GtkWidget* widget) {
    return static_cast<HostData*>(g_object_get_qdata(G_OBJECT(widget), hostQuark()));
}

GtkWidget* newHost(const ui::Node&, ui::WidgetFamilies&) {
    GtkWidget* host = gtk_fixed_new();
    g_object_set_qdata_full(G_OBJECT(host), hostQuark(), new HostData(),
                            [](gpointer p) { delete static_cast<HostData*>(p); });
    return host;
}

void updateHost(GtkWidget* widget, const ui::Node&, const ui::Environment& environment,
                const ui::CssProperties& box) {
    if (HostData* data = findHost(widget)) {
        data->environment = environment;
    }
    installCss(widget, box);
}

// Makes the hosted widget on the first render, updates it on every other.
void refreshHost(GtkWidget* host, const ui::Node& node) {
    HostData* data = findHost(host);
    if (data == nullptr || !node.representable) {
        return;
    }
    data->representable = node.representable;
    const ui::Environment& environment = data->environment;
    if (data->context) {
        data->context->environment = environment;
        data->representable->updateWidget(data->child, *data->context);
    } else {
        // The coordinator is made before the widget so that makeWidget can already reach it
        // through the context.
        ui::HostedContext context{data->representable->makeCoordinator(), environment};
        auto* child = static_cast<GtkWidget*>(data->representable->makeWidget(context));
        data->context = std::move(context);
        data->child = child;
        // With no widget made, nothing is put in the host, but the context is set and updateWidget
        // still runs, with null.
        if (child != nullptr) {
            gtk_fixed_put(GTK_FIXED(host), child, 0, 0);
        }
        data->representable->updateWidget(child, *data->context);
    }
    auto widget = glib::GRef<GtkWidget>::ref(data->child);
    // Rebuilt on each refresh so that the newest representable does the dismantling. The closure
    // captures what it needs by value because the HostData may be gone when it runs.
    data->cleanUp = [representable = data->representable, widget = std::move(widget),
                     coordinator = data->context->coordinator] {
        representable->dismantleWidget(widget.get(), coordinator);
    };
}

// A window hook still waiting for its widget to be placed in an application window.
struct WindowHook {
    std::function<void(GtkApplicationWindow*)> hook;
    gulong handler = 0;
};

// True when the widget is in an application window and the hook ran.
bool handToWindow(GtkWidget* widget, WindowHook& pending) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root == nullptr || !GTK_IS_APPLICATION_WINDOW(root)) {
        return false;
    }
    // Taken out before the call, so a hook that sets off another root change can't run twice. A
    // moved-from function has no defined content, hence the reset.
    auto hook = std::move(pending.hook);
    pending.hook = nullptr;
    if (hook) {
        hook(GTK_APPLICATION_WINDOW(root));
    }
    return true;
}

void onRooted(GObject* object, GParamSpec*, gpointer data) {
    auto* pending = static_cast<WindowHook*>(data);
    if (handToWindow(GTK_WIDGET(object), *pending)) {
        g_signal_handler_disconnect(object, pending->handler);  // frees pending
    }
}

}  // namespace

GtkWidget* hostedWidget(GtkWidget* host) {
    HostData* data = findHost(host);
    return data != nullptr ? data->child : nullptr;
}

ui::Node inspect(ui::Node node, std::function<void(GtkWidget*)> hook, bool onUpdate) {
    node.inspect([hook = std::move(hook)](void* widget) { hook(static_cast<GtkWidget*>(widget)); },
                 onUpdate);
    return node;
}

ui::Node inspectWindow(ui::Node node, std::function<void(GtkApplicationWindow*)> hook) {
    node.inspect([hook = std::move(hook)](void* handle) {
        auto* widget = static_cast<GtkWidget*>(handle);
        auto* pending = new WindowHook{hook};
        if (handToWindow(widget, *pending)) {
            delete pending;
            return;
        }
        // The signal connection owns pending from here: its destroy callback deletes it when
        // onRooted disconnects or when the widget goes first.
        pending->handler = g_signal_connect_data(
            widget, "notify::root", G_CALLBACK(onRooted), pending,
            [](gpointer p, GClosure*) { delete static_cast<WindowHook*>(p); }, GConnectFlags(0));
    });
    return node;
}

void runInspections(GtkWidget* widget, const ui::Node& node) {
    if (!node.attachments || node.attachments->inspections.empty()) {
        return;
    }
    WidgetData& data = widgetData(widget);
    const bool first = !data.inspected;
    // Set before the hooks run, so an update set off by one of them no longer counts as the first.
    data.inspected = true;
    for (const ui::Inspection& inspection : node.attachments->inspections) {
        if ((first || inspection.onUpdate) && inspection.hook) {
            inspection.hook(widget);
        }
    }
}

const KindRow hostedKind{
    .kind = ui::Kind::hosted, .create = newHost, .update = updateHost, .refresh = refreshHost};

}  // namespace quorvel::gtk
