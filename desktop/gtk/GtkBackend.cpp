#include "desktop/gtk/GtkBackend.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "desktop/gtk/CustomLabel.hpp"
#include "desktop/gtk/GtkMainThreadDrain.hpp"
#include "desktop/gtk/GtkMenus.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "platform/rt/MainRunLoop.hpp"

namespace quorvel::gtk {

namespace {

GtkBackend* currentBackend = nullptr;

constexpr const char* kPlaceholderAppId = "app.quorvel.Unnamed";
constexpr int kPacingMaximumMilliseconds = 50;

// GTK's settings load the theme they name as they are made, inside the
// application's start-up, before any code of ours could choose the dark
// variant; chosen afterwards, the whole theme loads a second time and the
// first window's start waits for it. Settings made after this is called
// take the dark variant as they are constructed, before their theme loads.
void preferDarkFromConstruction() {
    static bool installed = false;
    if (std::exchange(installed, true)) {
        return;
    }
    static void (*parentConstructed)(GObject*) = nullptr;
    auto* settingsClass = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_SETTINGS));
    parentConstructed = settingsClass->constructed;
    settingsClass->constructed = [](GObject* settings) {
        if (parentConstructed != nullptr) {
            parentConstructed(settings);
        }
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    };
}

}  // namespace

GtkBackend::GtkBackend(std::optional<std::string> appIdentifier) {
    preferDarkFromConstruction();
    const std::string id = appIdentifier.value_or(kPlaceholderAppId);
    app_ = glib::GRef<GtkApplication>::adopt(
        gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN));
    g_object_set(app_.get(), "register-session", TRUE, nullptr);
    activateSignal_ = glib::SignalConnection(
        app_.get(), g_signal_connect(app_.get(), "activate", G_CALLBACK(onActivate), this));
    windowRemovedSignal_ = glib::SignalConnection(
        app_.get(),
        g_signal_connect(app_.get(), "window-removed", G_CALLBACK(onWindowRemoved), this));
    currentBackend = this;
}

GtkBackend::~GtkBackend() {
    if (surfaceEventHook_ != 0) {
        g_signal_remove_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE),
                                      surfaceEventHook_);
    }
    if (currentBackend == this) {
        currentBackend = nullptr;
    }
}

GtkBackend* GtkBackend::current() {
    return currentBackend;
}

int GtkBackend::runMainLoop(std::function<void()> setUp) {
    setUp_ = std::move(setUp);
    // The program's own options never reach GTK.
    return g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
}

void GtkBackend::onActivate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->activated_) {
        return;  // a later launch presents a window through the bridge instead
    }
    self->activated_ = true;
    GtkWidget* window = gtk_application_window_new(self->app_.get());
    self->firstActivation(GTK_WINDOW(window));
}

// A destroyed window leaves the application; GTK drops its own references
// then, and ours would keep the window, its content and the content's view
// alive until the program ends.
void GtkBackend::onWindowRemoved(GtkApplication*, GtkWindow* window, gpointer data) {
    auto& windows = static_cast<GtkBackend*>(data)->windows_;
    auto it = std::find_if(windows.begin(), windows.end(),
                           [window](const WindowRef& record) { return record->get() == window; });
    if (it == windows.end()) {
        return;
    }
    WindowRef record = *it;
    windows.erase(it);
    record->destroyed = true;
    record->root = nullptr;
    record->window = {};
}

namespace {

// The shown windows over window (its sheets and theirs), innermost first.
std::vector<GtkWindow*> windowsOver(GtkWindow* window) {
    std::vector<std::pair<int, GtkWindow*>> over;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* each = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        int depth = 0;
        for (GtkWindow* parent = gtk_window_get_transient_for(each); parent != nullptr;
             parent = gtk_window_get_transient_for(parent)) {
            ++depth;
            if (parent == window) {
                if (gtk_widget_get_visible(GTK_WIDGET(each))) {
                    over.emplace_back(depth, each);
                }
                break;
            }
        }
        g_object_unref(each);
    }
    std::stable_sort(over.begin(), over.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<GtkWindow*> windows;
    for (const auto& [depth, each] : over) {
        windows.push_back(each);
    }
    return windows;
}

// The window manager's close of a window under a modal sheet, which GTK
// drops while the sheet holds the grab (GTK keeps no public word of it): the
// sheets over it are closed as their user would close them, then the window
// itself.
void closeWithItsSheets(GtkWindow* window) {
    for (GtkWindow* over : windowsOver(window)) {
        gtk_window_close(over);
    }
    gtk_window_close(window);
}

}  // namespace

gboolean GtkBackend::onSurfaceEvent(GSignalInvocationHint*, guint count, const GValue* values,
                                    gpointer data) {
    if (count < 2) {
        return TRUE;
    }
    auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
    if (event == nullptr || gdk_event_get_event_type(event) != GDK_DELETE) {
        return TRUE;
    }
    GtkNative* native = gtk_native_get_for_surface(gdk_event_get_surface(event));
    if (native == nullptr || !GTK_IS_WINDOW(native)) {
        return TRUE;
    }
    GtkWindow* window = GTK_WINDOW(native);
    const auto& windows = static_cast<GtkBackend*>(data)->windows_;
    const bool ours = std::any_of(windows.begin(), windows.end(),
                                  [window](const WindowRef& w) { return w->get() == window; });
    const std::vector<GtkWindow*> over = ours ? windowsOver(window) : std::vector<GtkWindow*>{};
    if (std::none_of(over.begin(), over.end(), gtk_window_get_modal)) {
        return TRUE;  // no sheet holds the grab: GTK asks the window itself
    }
    // After the event's dispatch, on a window still shown.
    auto* held = new glib::GRef<GtkWindow>(glib::GRef<GtkWindow>::ref(window));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            GtkWindow* shown = static_cast<glib::GRef<GtkWindow>*>(data)->get();
            if (gtk_widget_get_visible(GTK_WIDGET(shown))) {
                closeWithItsSheets(shown);
            }
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<glib::GRef<GtkWindow>*>(data); });
    return TRUE;
}

void GtkBackend::firstActivation(GtkWindow* window) {
    // The same label type as every text view, so measurements match them.
    measurementLabel_ =
        glib::GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(customLabelNew())));

    // Every window of the program is dark. Settings made before the backend
    // choose it here; setting it again would load the theme again.
    if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        if (!dark) {
            g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
        }
    }

    auto record = std::make_shared<BackendWindow>();
    record->window = glib::GRef<GtkWindow>::ref(window);
    precreatedWindow_ = record;

    if (setUp_) {
        auto setUp = std::exchange(setUp_, nullptr);
        setUp();
    }

    // The global rules open the program's one stylesheet, which the first
    // render may have put on the display already.
    programStylesheet();

    // Every surface's events pass here before GTK's own handler, which drops
    // a window manager's close of a window under a modal sheet.
    surfaceEventHook_ = g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0,
                                                   onSurfaceEvent, this, nullptr);

    schedulePacing(kPacingMaximumMilliseconds);
}

void GtkBackend::runInMainThread(std::function<void()> action) {
    GtkMainThreadDrain::shared().enqueue(std::move(action));
}

int GtkBackend::pacingDelayMilliseconds(std::optional<std::chrono::steady_clock::time_point> next,
                                        std::chrono::steady_clock::time_point now) {
    if (!next) {
        return kPacingMaximumMilliseconds;
    }
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count();
    if (milliseconds > kPacingMaximumMilliseconds) {
        return kPacingMaximumMilliseconds;
    }
    return milliseconds <= 0 ? 0 : static_cast<int>(milliseconds);
}

void GtkBackend::schedulePacing(int delayMilliseconds) {
    runInMainThreadAfter(static_cast<unsigned>(delayMilliseconds), [this] { pacingPass(); });
}

void GtkBackend::pacingPass() {
    auto& loop = rt::MainRunLoop::main();
    loop.runOnePass();
    schedulePacing(pacingDelayMilliseconds(loop.nextTimer(), std::chrono::steady_clock::now()));
}

AppPhase GtkBackend::appPhase() const {
    for (const auto& window : windows_) {
        if (windowPhase(window) == AppPhase::active) {
            return AppPhase::active;
        }
    }
    return AppPhase::inactive;
}

AppPhase GtkBackend::windowPhase(const WindowRef& window) const {
    GtkWindow* gtkWindow = window->get();
    return gtkWindow != nullptr && gtk_window_is_active(gtkWindow) ? AppPhase::active
                                                                   : AppPhase::inactive;
}

void GtkBackend::setRootEnvironmentChangeHandler(std::function<void()> handler) {
    rootEnvironmentChangeHandler_ = std::move(handler);
}

namespace {

void onWindowDestroyed(GtkWidget*, gpointer data) {
    static_cast<BackendWindow*>(data)->destroyed = true;
}

gboolean onCloseRequest(GtkWindow* window, gpointer data) {
    auto* record = static_cast<BackendWindow*>(data);
    if (record->closeHandler) {
        // The handler may replace itself; run a copy.
        auto handler = record->closeHandler;
        if (!handler()) {
            return TRUE;
        }
    }
    if (!record->destroyed) {
        gtk_window_destroy(window);
    }
    return TRUE;
}

}  // namespace

void GtkBackend::onActiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (self->rootEnvironmentChangeHandler_) {
        auto handler = self->rootEnvironmentChangeHandler_;
        handler();
    }
}

WindowRef GtkBackend::createWindow(std::optional<PixelSize> defaultSize, const std::string&) {
    WindowRef record;
    if (precreatedWindow_) {
        record = std::move(*precreatedWindow_);
        precreatedWindow_.reset();
    } else {
        record = std::make_shared<BackendWindow>();
        record->window =
            glib::GRef<GtkWindow>::ref(GTK_WINDOW(gtk_application_window_new(app_.get())));
    }
    GtkWindow* window = record->window.get();
    // GTK 4.8 makes new application windows without a menu bar already; the
    // program sets no application menu, so this only keeps it that way.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    windows_.push_back(record);
    if (defaultSize) {
        gtk_window_set_default_size(window, defaultSize->width, defaultSize->height);
    }
    gtk_window_set_child(window, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));

    record->destroyedSignal = glib::SignalConnection(
        window, g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), record.get()));
    record->activeChanged = glib::SignalConnection(
        window, g_signal_connect(window, "notify::is-active", G_CALLBACK(onActiveChanged), this));
    return record;
}

void GtkBackend::setTitle(const WindowRef& window, const std::string& title) {
    if (GtkWindow* w = window->get(); w != nullptr) {
        gtk_window_set_title(w, title.c_str());
    }
}

void GtkBackend::setChild(const WindowRef& window, GtkWidget* content) {
    GtkWindow* w = window->get();
    if (w == nullptr) {
        return;
    }
    GtkWidget* root = rootContainerNew();
    rootContainerSetChild(QUORVEL_ROOT_CONTAINER(root), content);
    gtk_window_set_child(w, root);
    window->root = QUORVEL_ROOT_CONTAINER(root);
}

PixelSize GtkBackend::sizeOfWindow(const WindowRef& window) const {
    return window->root == nullptr ? PixelSize{} : rootContainerSize(window->root);
}

void GtkBackend::setSize(const WindowRef& window, PixelSize size) {
    GtkWindow* w = window->get();
    if (w == nullptr || window->root == nullptr) {
        return;
    }
    // The window's height holds its menu bar above the content.
    gtk_window_set_default_size(w, size.width, size.height + menuBarHeight(w, size.width));
    rootContainerPreempt(window->root, size);
}

void GtkBackend::setSizeLimits(const WindowRef& window, PixelSize minimum) {
    if (GtkWindow* w = window->get(); w != nullptr) {
        gtk_widget_set_size_request(GTK_WIDGET(w), minimum.width, minimum.height);
    }
}

void GtkBackend::setResizeHandler(const WindowRef& window, std::function<void(PixelSize)> handler) {
    if (window->root == nullptr) {
        return;
    }
    auto shared = std::make_shared<std::function<void(PixelSize)>>(std::move(handler));
    rootContainerSetResizeCallback(window->root, [shared](PixelSize size) {
        // Outside GTK's allocation pass, in order, one per idle callback.
        GtkMainThreadDrain::shared().enqueue([shared, size] { (*shared)(size); });
    });
}

void GtkBackend::show(const WindowRef& window) {
    if (GtkWindow* w = window->get(); w != nullptr) {
        gtk_widget_set_visible(GTK_WIDGET(w), TRUE);
    }
}

void GtkBackend::activate(const WindowRef& window) {
    if (GtkWindow* w = window->get(); w != nullptr) {
        gtk_window_present(w);
    }
}

void GtkBackend::close(const WindowRef& window) {
    if (GtkWindow* w = window->get(); w != nullptr) {
        gtk_window_close(w);
    }
}

void GtkBackend::setCloseHandler(const WindowRef& window, std::function<bool()> handler) {
    GtkWindow* w = window->get();
    if (w == nullptr) {
        return;
    }
    window->closeHandler = std::move(handler);
    if (window->closeRequested.handler() == 0) {
        window->closeRequested = glib::SignalConnection(
            w, g_signal_connect(w, "close-request", G_CALLBACK(onCloseRequest), window.get()));
    }
}

void GtkBackend::setBehaviours(const WindowRef& window, bool closable, bool, bool resizable) {
    if (GtkWindow* w = window->get(); w != nullptr) {
        gtk_window_set_deletable(w, closable);
        gtk_window_set_resizable(w, resizable);
    }
}

}  // namespace quorvel::gtk
