#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/gtk/RootContainer.hpp"
#include "platform/glib/GRef.hpp"
#include "platform/glib/SignalConnection.hpp"

namespace quorvel::gtk {

// Whether the application has an active window.
enum class AppPhase { active, inactive };

// One window handed out by the backend. The backend keeps a strong reference
// for the life of the process and marks the window when GTK destroys it; a
// destroyed window is never active and never a parent.
struct BackendWindow {
    glib::GRef<GtkWindow> window;
    bool destroyed = false;
    QuorvelRootContainer* root = nullptr;  // set by setChild; owned by the window
    std::function<bool()> closeHandler;
    glib::SignalConnection activeChanged;
    glib::SignalConnection destroyedSignal;
    glib::SignalConnection closeRequested;

    GtkWindow* get() const { return destroyed ? nullptr : window.get(); }
};
using WindowRef = std::shared_ptr<BackendWindow>;

// The program's one GTK 4 adapter object: the GtkApplication, its windows,
// the main loop and its first-activation set-up. Main thread only, except
// runInMainThread.
class GtkBackend {
public:
    // Layout constants the view layer asks for.
    static constexpr int defaultTableRowContentHeight = 20;
    static constexpr int defaultTableCellVerticalPadding = 4;
    static constexpr int defaultPaddingAmount = 10;
    static constexpr int scrollBarWidth = 0;
    static constexpr bool requiresToggleSwitchSpacer = false;
    static constexpr bool requiresImageUpdateOnScaleFactorChange = false;
    static constexpr bool supportsMultipleWindows = true;
    static constexpr int defaultSheetCornerRadius = 10;
    static constexpr bool canOverrideWindowColorScheme = false;
    static constexpr bool restoresWindowFrames = false;
    static constexpr bool isWindowProgrammaticallyResizable = true;

    // Without an id the application gets a placeholder one.
    explicit GtkBackend(std::optional<std::string> appIdentifier = std::nullopt);
    ~GtkBackend();
    GtkBackend(const GtkBackend&) = delete;
    GtkBackend& operator=(const GtkBackend&) = delete;

    // The backend of the process, while one exists.
    static GtkBackend* current();

    GtkApplication* application() const { return app_.get(); }

    // Runs the application until it quits; `setUp` runs once, at the first
    // activation, where the program creates its windows. Returns the
    // application's exit status.
    int runMainLoop(std::function<void()> setUp);

    // Any thread: runs `action` on the main thread, in call order.
    static void runInMainThread(std::function<void()> action);

    // Delay of the next pacing pass: 50 ms with no timer pending, else the
    // time to the timer truncated to whole milliseconds, within 0...50.
    static int pacingDelayMilliseconds(std::optional<std::chrono::steady_clock::time_point> next,
                                       std::chrono::steady_clock::time_point now);

    AppPhase appPhase() const;
    void setRootEnvironmentChangeHandler(std::function<void()> handler);

    // Windows. The first window created is the one GTK made at the first
    // activation.
    WindowRef createWindow(std::optional<PixelSize> defaultSize, const std::string& id);
    const std::vector<WindowRef>& windows() const { return windows_; }
    void setTitle(const WindowRef& window, const std::string& title);
    // Puts `content` into a new root container that becomes the window's child.
    void setChild(const WindowRef& window, GtkWidget* content);
    PixelSize sizeOfWindow(const WindowRef& window) const;
    void setSize(const WindowRef& window, PixelSize size);
    void setSizeLimits(const WindowRef& window, PixelSize minimum);
    // The handler runs from the main-thread queue, once per reported size.
    void setResizeHandler(const WindowRef& window, std::function<void(PixelSize)> handler);
    void show(const WindowRef& window);
    void activate(const WindowRef& window);
    AppPhase windowPhase(const WindowRef& window) const;
    // As if the user closed it.
    void close(const WindowRef& window);
    // Each close request runs `handler`, then destroys the window unless it
    // answered false: it stays open as it was.
    void setCloseHandler(const WindowRef& window, std::function<bool()> handler);
    void setBehaviours(const WindowRef& window, bool closable, bool minimizable, bool resizable);

    // The off-screen label text measurement uses; exists after the first activation.
    GtkWidget* measurementLabel() const { return measurementLabel_.get(); }
    bool firstActivationDone() const { return activated_; }

private:
    static void onActivate(GApplication* app, gpointer self);
    static gboolean onSurfaceEvent(GSignalInvocationHint*, guint count, const GValue* values,
                                   gpointer self);
    static void onWindowRemoved(GtkApplication* app, GtkWindow* window, gpointer self);
    static void onActiveChanged(GObject* window, GParamSpec*, gpointer self);
    void firstActivation(GtkWindow* window);
    void schedulePacing(int delayMilliseconds);
    void pacingPass();

    glib::GRef<GtkApplication> app_;
    std::optional<WindowRef> precreatedWindow_;
    std::vector<WindowRef> windows_;
    std::function<void()> rootEnvironmentChangeHandler_;
    glib::GRef<GtkWidget> measurementLabel_;
    std::function<void()> setUp_;
    bool activated_ = false;
    gulong surfaceEventHook_ = 0;
    glib::SignalConnection activateSignal_;
    glib::SignalConnection windowRemovedSignal_;
};

}  // namespace quorvel::gtk
