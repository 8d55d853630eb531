#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Node.hpp"

// Menus as the backend shows them: ordered items, resolved to plain values.
namespace quorvel::ui {

struct MenuItem {
    enum class Type { button, toggle, submenu, environment, separator };
    Type type = Type::separator;
    std::string label;
    std::function<void()> action;  // a button without one shows disabled
    bool on = false;               // a toggle's value and where a change goes
    std::function<void(bool)> onToggle;
    // A submenu's items; for an environment item, the one item it changes.
    std::vector<MenuItem> items;
    EnvironmentChanges changes;
};

MenuItem menuButton(std::string label, std::function<void()> action = {});
MenuItem menuToggle(std::string label, Binding<bool> on);
MenuItem submenu(std::string label, std::vector<MenuItem> items);
MenuItem menuSeparator();
MenuItem withEnvironment(MenuItem item, EnvironmentChanges changes);

// The popover menu's stylesheet for the environment: its background, the
// hovered or selected item and the item texts.
std::string popoverMenuCss(const Environment& environment);

}  // namespace quorvel::ui
