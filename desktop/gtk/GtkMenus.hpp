#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ui/Menu.hpp"
#include "platform/glib/GRef.hpp"

// Menus as GIO menu models with GIO actions: the application's menu bar
// (actions in the application, namespace "app") and popover menus (one
// action group each, namespace "menu"). Every action is named by its item's
// position: "2" for the third item, "1_0" for the first item of the submenu
// that is the second. Main thread only.
namespace quorvel::gtk {

// The model of items, their actions added to `actions` under names
// prefix + position ("" for a popover's top level).
glib::GRef<GMenu> buildMenu(const std::vector<ui::MenuItem>& items, GActionMap* actions,
                            const std::string& actionNamespace, const std::string& prefix,
                            const ui::Environment& environment);

// The menu bar of every window of the application, shown only while there
// are submenus. A window already sized keeps the height of its content: it
// grows or shrinks by the bar.
void setApplicationMenu(GtkApplication* application,
                        const std::vector<std::pair<std::string, std::vector<ui::MenuItem>>>& menus,
                        const ui::Environment& environment);

// The height the window's menu bar takes at the width, 0 when it shows none.
int menuBarHeight(GtkWindow* window, int width);

// A popover menu without an arrow.
GtkWidget* createPopoverMenu();
// Replaces the popover's model, actions and stylesheet as a whole.
void updatePopoverMenu(GtkWidget* popover, const std::vector<ui::MenuItem>& items,
                       const ui::Environment& environment);
// Pops the menu up pointing at (x, y) of `relativeTo`; `closed` runs when it hides.
void showPopoverMenu(GtkWidget* popover, double x, double y, GtkWidget* relativeTo,
                     std::function<void()> closed);

}  // namespace quorvel::gtk
