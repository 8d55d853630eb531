#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/ui/Node.hpp"

namespace quorvel::ui {

// Headless look-ups over a rendered tree, for tests: what a person would see
// and press, without a display. Conditional content that is off is not seen.
class Query {
public:
    // A node found in the tree, with the environment in force there.
    struct Found {
        const Node* node = nullptr;
        Environment environment;
        bool enabled() const { return environment.enabled; }
        const std::string& tooltip() const { return node->modifiers.tooltip; }
        const std::string& text() const { return node->text; }
    };

    explicit Query(const Node& root, Environment environment = {});

    // Texts and button and check box labels in reading order (depth first, as laid out).
    std::vector<std::string> texts() const;
    bool showsText(std::string_view content) const;
    std::optional<Found> findText(std::string_view content) const;
    std::optional<Found> findButton(std::string_view label) const;
    std::optional<Found> findNamed(std::string_view widgetName) const;
    std::vector<Found> findAll(const std::function<bool(const Node&)>& matches) const;
    // Runs the button's action as a click would: only when the button is
    // there and enabled. Returns whether it ran.
    bool press(std::string_view label) const;
    // A check box or switch by label, a text field by placeholder (or widget
    // name); the change goes through its binding as a user's would, only
    // when the control is there and enabled. Returns whether it went.
    std::optional<Found> findControl(std::string_view labelOrName) const;
    bool setToggle(std::string_view label, bool on) const;
    bool enterText(std::string_view placeholderOrName, const std::string& content) const;

private:
    const Node& root_;
    Environment environment_;
};

}  // namespace quorvel::ui
