/*
 * Keeps one slot per scene, at the same index in scenes_ and open_, for the window that scene has
 * open. Lookups turn an id into that index, and open() either raises the slot's window or builds,
 * wires and shows a new one. The close handler empties the slot, and a window flagged as destroyed
 * counts as not open.
 */
#include "desktop/gtk/SceneTable.hpp"

#include <fmt/format.h>

#include "platform/Log.hpp"

namespace quorvel::gtk {

namespace {
SceneTable* currentTable = nullptr;
}

// scenes_ is declared before open_, so the slots are counted from the filled member and not from
// the moved-from argument.
SceneTable::SceneTable(GtkBackend& backend, std::vector<Scene> scenes)
    : backend_(backend), scenes_(std::move(scenes)), open_(scenes_.size()) {
    currentTable = this;
}

// A table made later may have taken the place and then keeps it.
SceneTable::~SceneTable() {
    if (currentTable == this) {
        currentTable = nullptr;
    }
}

SceneTable* SceneTable::current() {
    return currentTable;
}

void SceneTable::launch() {
    for (std::size_t i = 0; i < scenes_.size(); ++i) {
        if (!scenes_[i].shownAtLaunch || scenes_[i].shownAtLaunch()) {
            open(i);
        }
    }
}

std::optional<std::size_t> SceneTable::find(std::optional<std::string_view> id) const {
    for (std::size_t i = 0; i < scenes_.size(); ++i) {
        // A missing id matches only a scene without one; the first match in table order wins.
        if (scenes_[i].id.has_value() == id.has_value() && (!id || *scenes_[i].id == *id)) {
            return i;
        }
    }
    return std::nullopt;
}

void SceneTable::openWindow(std::string_view id) {
    if (auto index = find(id)) {
        open(*index);
    } else {
        log::warning(fmt::format("open window: no window with id {}", id));
    }
}

void SceneTable::openMainWindow() {
    if (auto index = find(std::nullopt)) {
        open(*index);
    }
}

void SceneTable::dismissWindow(std::string_view id) {
    if (WindowRef window = openedWindow(id)) {
        backend_.close(window);
    }
}

WindowRef SceneTable::openedWindow(std::optional<std::string_view> id) const {
    auto index = find(id);
    if (!index || !open_[*index] || open_[*index]->destroyed) {
        return nullptr;
    }
    return open_[*index];
}

void SceneTable::open(std::size_t index) {
    const Scene& scene = scenes_[index];
    if (WindowRef existing = open_[index]; existing && !existing->destroyed) {
        backend_.activate(existing);
        if (scene.appeared) {
            scene.appeared();
        }
        return;
    }
    WindowRef window = backend_.createWindow(scene.defaultSize, scene.id.value_or(""));
    backend_.setTitle(window, scene.title);
    backend_.setChild(window,
                      scene.content ? scene.content() : gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    backend_.setSizeLimits(window, scene.minimumSize);
    backend_.setResizeHandler(window, [](PixelSize) {});
    // Weak, since a strong reference in a handler set on the window could keep that window alive.
    std::weak_ptr<BackendWindow> weak = window;
    backend_.setCloseHandler(window, [this, index, weak] {
        if (const Scene& closing = scenes_[index]; closing.mayClose && !closing.mayClose()) {
            return false;
        }
        // A late close of an older window must not empty a slot that holds its successor.
        if (open_[index] == weak.lock()) {
            open_[index] = nullptr;
        }
        return true;
    });
    // Filled before the window shows, so a lookup made from appeared() finds it.
    open_[index] = window;
    backend_.show(window);
    backend_.activate(window);
    if (scene.appeared) {
        scene.appeared();
    }
}

}  // namespace quorvel::gtk
