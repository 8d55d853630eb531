/*
 * Builds menu entries as plain MenuItem values and writes the CSS for the popover that shows them.
 * Submenus and environment items keep what they contain in items, so a menu is a tree of values. A
 * toggle's state is read once, while its item is built, and only its setter is kept for later
 * changes. The CSS depends on the environment alone.
 */
#include "desktop/ui/Menu.hpp"

#include <utility>

#include "desktop/ui/ControlStyling.hpp"

namespace quorvel::ui {

MenuItem menuButton(std::string label, std::function<void()> action) {
    MenuItem item;
    item.type = MenuItem::Type::button;
    item.label = std::move(label);
    item.action = std::move(action);
    return item;
}

MenuItem menuToggle(std::string label, Binding<bool> on) {
    MenuItem item;
    item.type = MenuItem::Type::toggle;
    item.label = std::move(label);
    item.on = on.get();
    item.onToggle = std::move(on.set);
    return item;
}

MenuItem submenu(std::string label, std::vector<MenuItem> items) {
    MenuItem item;
    item.type = MenuItem::Type::submenu;
    item.label = std::move(label);
    item.items = std::move(items);
    return item;
}

MenuItem menuSeparator() {
    // A default MenuItem already has the separator type.
    return MenuItem{};
}

MenuItem withEnvironment(MenuItem inner, EnvironmentChanges changes) {
    MenuItem item;
    item.type = MenuItem::Type::environment;
    item.items.push_back(std::move(inner));
    // The changes are only stored beside the wrapped item, not applied here, so wrappers can nest.
    item.changes = std::move(changes);
    return item;
}

std::string popoverMenuCss(const Environment& environment) {
    const bool dark = environment.scheme == ColourScheme::dark;
    const std::string background =
        cssColour(dark ? Colour{0.175, 0.175, 0.175, 1} : Colour{1, 1, 1, 1});
    // The dark highlight is white at 0.1 opacity, the light one an opaque grey.
    const std::string highlight = cssColour(dark ? Colour{1, 1, 1, 0.1} : Colour{0.9, 0.9, 0.9, 1});
    const std::string foreground = cssColour(environment.resolvedForeground());
    return "contents {\n    background: " + background +
           ";\n}\ncontents modelbutton:hover, contents modelbutton:selected {\n    background: " +
           highlight + ";\n}\ncontents modelbutton label {\n    color: " + foreground +
           ";\n}\ncontents modelbutton {\n    color: " + foreground + ";\n}";
}

}  // namespace quorvel::ui
