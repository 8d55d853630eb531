/*
 * Turns lists of menu items into GIO menu models and puts them in the application's menu bar or in
 * a popover. buildMenu walks the items and registers actions for buttons and toggles; a submenu
 * calls it again with a longer name prefix. setApplicationMenu refills one shared bar model and
 * resizes the windows to fit, while updatePopoverMenu gives a popover a new model and action
 * group. What a popover needs between calls is stored on the widget itself.
 */
#include "desktop/gtk/GtkMenus.hpp"

#include <memory>

namespace quorvel::gtk {

namespace {

using ui::MenuItem;

// The connection owns a heap copy of the closure and deletes it when the handler or its instance
// goes. The callback casts the data back, so it must name exactly the type F.
template <class F>
void connectClosure(gpointer instance, const char* signal, GCallback callback, F closure) {
    g_signal_connect_data(
        instance, signal, callback, new F(std::move(closure)),
        [](gpointer data, GClosure*) { delete static_cast<F*>(data); }, GConnectFlags(0));
}

void onActivate(GSimpleAction*, GVariant*, gpointer data) {
    auto action = *static_cast<std::function<void()>*>(data);  // may replace the menu
    if (action) {
        action();
    }
}

// The action holds the current state, not the menu item: an item built on turns off at the first
// activation, stores false and then reports false. The new state is set first, so onToggle already
// finds it.
void onToggleActivate(GSimpleAction* action, GVariant*, gpointer data) {
    GVariant* state = g_action_get_state(G_ACTION(action));
    const bool on = !g_variant_get_boolean(state);
    g_variant_unref(state);
    g_simple_action_set_state(action, g_variant_new_boolean(on));
    auto onToggle = *static_cast<std::function<void(bool)>*>(data);
    if (onToggle) {
        onToggle(on);
    }
}

// Takes over the caller's reference; the map keeps its own. An action already in the map under
// that name is replaced.
void addAction(GActionMap* actions, GSimpleAction* action, bool enabled) {
    g_simple_action_set_enabled(action, enabled);
    g_action_map_add_action(actions, G_ACTION(action));
    g_object_unref(action);
}

// Without separators the menu stays flat. Otherwise each run of items becomes a section: A,
// separator, B arrives as finished = [A] and current = [B] and gives two sections. The run still
// open goes last to keep the order.
glib::GRef<GMenu> fold(std::vector<glib::GRef<GMenu>> finished, glib::GRef<GMenu> current) {
    if (finished.empty()) {
        return current;
    }
    auto menu = glib::GRef<GMenu>::adopt(g_menu_new());
    for (const auto& section : finished) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    }
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(current.get()));
    return menu;
}

// Adds one item to the open run. `prefix` is already the item's full action name, and current and
// finished are passed by reference because a separator closes the run for the items that follow.
void render(const MenuItem& item, GActionMap* actions, const std::string& actionNamespace,
            const std::string& prefix, const ui::Environment& environment,
            glib::GRef<GMenu>& current, std::vector<glib::GRef<GMenu>>& finished) {
    const std::string detailed = actionNamespace + "." + prefix;
    switch (item.type) {
        case MenuItem::Type::button:
            // Without an action the item still names one, and GTK shows an item whose action is
            // missing as disabled.
            if (item.action) {
                GSimpleAction* action = g_simple_action_new(prefix.c_str(), nullptr);
                connectClosure(action, "activate", G_CALLBACK(onActivate), item.action);
                addAction(actions, action, environment.enabled);
            }
            g_menu_append(current.get(), item.label.c_str(), detailed.c_str());
            break;
        case MenuItem::Type::toggle: {
            GSimpleAction* action = g_simple_action_new_stateful(prefix.c_str(), nullptr,
                                                                 g_variant_new_boolean(item.on));
            connectClosure(action, "activate", G_CALLBACK(onToggleActivate), item.onToggle);
            addAction(actions, action, environment.enabled);
            g_menu_append(current.get(), item.label.c_str(), detailed.c_str());
            break;
        }
        case MenuItem::Type::submenu: {
            // A menu of its own, so separators inside divide only the submenu. At position 4 the
            // prefix becomes "4_" and the first inner item "4_0".
            auto inner = buildMenu(item.items, actions, actionNamespace, prefix + "_", environment);
            g_menu_append_submenu(current.get(), item.label.c_str(), G_MENU_MODEL(inner.get()));
            break;
        }
        case MenuItem::Type::environment:
            if (!item.items.empty()) {
                // A copy, so the changes reach only the wrapped item and not its siblings. The
                // wrapped item keeps the wrapper's prefix, hence its position in the list.
                ui::Environment changed = environment;
                item.changes.applyTo(changed);
                render(item.items.front(), actions, actionNamespace, prefix, changed, current,
                       finished);
            }
            break;
        case MenuItem::Type::separator:
            // The moved-from reference must be replaced at once, since the next item appends to
            // it.
            finished.push_back(std::move(current));
            current = glib::GRef<GMenu>::adopt(g_menu_new());
            break;
    }
}

// State a popover carries from one call to the next; a closedHandler of 0 means none is connected,
// as GObject never hands out that id.
struct PopoverData {
    glib::GRef<GtkCssProvider> provider;
    gulong closedHandler = 0;
};

// Created on first use and deleted with the popover, so callers need not free it or check for
// null.
PopoverData& popoverData(GtkWidget* popover) {
    static GQuark quark = g_quark_from_static_string("quorvel-popover-menu");
    auto* data = static_cast<PopoverData*>(g_object_get_qdata(G_OBJECT(popover), quark));
    if (data == nullptr) {
        data = new PopoverData();
        g_object_set_qdata_full(G_OBJECT(popover), quark, data,
                                [](gpointer p) { delete static_cast<PopoverData*>(p); });
    }
    return *data;
}

void onClosed(GtkPopover*, gpointer data) {
    auto closed = *static_cast<std::function<void()>*>(data);
    if (closed) {
        closed();
    }
}

}  // namespace

glib::GRef<GMenu> buildMenu(const std::vector<MenuItem>& items, GActionMap* actions,
                            const std::string& actionNamespace, const std::string& prefix,
                            const ui::Environment& environment) {
    auto current = glib::GRef<GMenu>::adopt(g_menu_new());
    std::vector<glib::GRef<GMenu>> finished;
    for (std::size_t i = 0; i < items.size(); ++i) {
        render(items[i], actions, actionNamespace, prefix + std::to_string(i), environment, current,
               finished);
    }
    return fold(std::move(finished), std::move(current));
}

void setApplicationMenu(GtkApplication* application,
                        const std::vector<std::pair<std::string, std::vector<MenuItem>>>& menus,
                        const ui::Environment& environment) {
    // One bar model for the application's life, refilled on every call: a
    // window takes the application's model when it is realized and does not
    // follow a new one.
    auto* bar = static_cast<GMenu*>(g_object_get_data(G_OBJECT(application), "quorvel-menu-bar"));
    if (bar == nullptr) {
        bar = g_menu_new();
        g_object_set_data_full(G_OBJECT(application), "quorvel-menu-bar", bar, g_object_unref);
        gtk_application_set_menubar(application, G_MENU_MODEL(bar));
    }
    g_menu_remove_all(bar);
    for (std::size_t i = 0; i < menus.size(); ++i) {
        // Menu 0 gets the prefix "0_", so its first item is "app.0_0" and menus cannot clash in
        // the action map they share.
        auto menu = buildMenu(menus[i].second, G_ACTION_MAP(application), "app",
                              std::to_string(i) + "_", environment);
        g_menu_append_submenu(bar, menus[i].first.c_str(), G_MENU_MODEL(menu.get()));
    }
    for (GList* item = gtk_application_get_windows(application); item != nullptr;
         item = item->next) {
        if (!GTK_IS_APPLICATION_WINDOW(item->data)) {
            continue;
        }
        GtkWindow* window = GTK_WINDOW(item->data);
        int width = 0, height = 0;
        gtk_window_get_default_size(window, &width, &height);
        const int before = menuBarHeight(window, width);
        gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), !menus.empty());
        const int after = menuBarHeight(window, width);
        // An unset height means natural size and is left to GTK. Otherwise the window changes by
        // the difference: 900 with no bar before and one of 25 after becomes 925.
        if (height > 0 && after != before) {
            gtk_window_set_default_size(window, width, height - before + after);
        }
    }
}

int menuBarHeight(GtkWindow* window, int width) {
    if (!GTK_IS_APPLICATION_WINDOW(window) ||
        !gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(window))) {
        return 0;
    }
    // GTK puts the bar beside the window's child, and makes it only while
    // the application has a menu bar model.
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window)); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER_MENU_BAR(child) && gtk_widget_get_visible(child)) {
            int natural = 0;
            gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width > 0 ? width : -1, nullptr,
                               &natural, nullptr, nullptr);
            return natural;
        }
    }
    return 0;
}

GtkWidget* createPopoverMenu() {
    GtkWidget* popover = gtk_popover_menu_new_from_model(nullptr);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    return popover;
}

void updatePopoverMenu(GtkWidget* popover, const std::vector<MenuItem>& items,
                       const ui::Environment& environment) {
    // A fresh group on each update, so no action of the former items remains.
    GSimpleActionGroup* group = g_simple_action_group_new();
    auto menu = buildMenu(items, G_ACTION_MAP(group), "menu", "", environment);
    gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(popover), G_MENU_MODEL(menu.get()));
    gtk_widget_insert_action_group(popover, "menu", G_ACTION_GROUP(group));
    g_object_unref(group);
    PopoverData& data = popoverData(popover);
    // One provider per popover, reloaded later on; adding one at each update would pile up
    // stylesheets.
    if (!data.provider) {
        data.provider = glib::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(popover),
                                       GTK_STYLE_PROVIDER(data.provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(data.provider.get(), ui::popoverMenuCss(environment).c_str(),
                                    -1);
}

void showPopoverMenu(GtkWidget* popover, double x, double y, GtkWidget* relativeTo,
                     std::function<void()> closed) {
    if (gtk_widget_get_parent(popover) != relativeTo) {
        if (gtk_widget_get_parent(popover) != nullptr) {
            gtk_widget_unparent(popover);
        }
        gtk_widget_set_parent(popover, relativeTo);
    }
    // Fractions are cut off: (4.7, 9.2) gives the one-pixel rectangle at (4, 9).
    const GdkRectangle point{static_cast<int>(x), static_cast<int>(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &point);
    PopoverData& data = popoverData(popover);
    // Drops the callback of the previous showing, which would otherwise run again at this close.
    if (data.closedHandler != 0) {
        g_signal_handler_disconnect(popover, data.closedHandler);
    }
    using Closed = std::function<void()>;
    data.closedHandler = g_signal_connect_data(
        popover, "closed", G_CALLBACK(onClosed), new Closed(std::move(closed)),
        [](gpointer p, GClosure*) { delete static_cast<Closed*>(p); }, GConnectFlags(0));
    gtk_popover_popup(GTK_POPOVER(popover));
}

}  // namespace quorvel::gtk
