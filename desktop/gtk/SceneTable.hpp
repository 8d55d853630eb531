#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/gtk/GtkBackend.hpp"

namespace quorvel::gtk {

// One entry of the program's window table.
struct Scene {
    std::optional<std::string> id;  // nothing: the main window group
    std::string title;
    PixelSize defaultSize;
    PixelSize minimumSize;
    // Asked each time the table launches.
    std::function<bool()> shownAtLaunch;
    // A new content widget for a new window of the scene (main thread).
    std::function<GtkWidget*()> content;
    // Runs each time a window of the scene is shown or raised.
    std::function<void()> appeared;
    // Asked when its window is to close (the user's close, a close request):
    // false keeps it open as it is. Empty: it closes.
    std::function<bool()> mayClose;
};

// The windows of the program by scene: "open window" raises a scene's open
// window or creates it (never a second copy), "dismiss window" closes it.
class SceneTable {
public:
    SceneTable(GtkBackend& backend, std::vector<Scene> scenes);
    ~SceneTable();
    SceneTable(const SceneTable&) = delete;
    SceneTable& operator=(const SceneTable&) = delete;

    // The table of the running program, while one exists.
    static SceneTable* current();

    // Opens, in table order, every scene shown at launch.
    void launch();
    // Unknown ids are logged and ignored.
    void openWindow(std::string_view id);
    // The same for the main window group's window.
    void openMainWindow();
    void dismissWindow(std::string_view id);
    // The scene's open window, or null.
    WindowRef openedWindow(std::optional<std::string_view> id) const;

private:
    std::optional<std::size_t> find(std::optional<std::string_view> id) const;
    void open(std::size_t index);

    GtkBackend& backend_;
    std::vector<Scene> scenes_;
    std::vector<WindowRef> open_;
};

}  // namespace quorvel::gtk
