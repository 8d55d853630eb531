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

    // A split view's two sides.
    struct Panes {
        Found sidebar, detail;
    };

    explicit Query(const Node& root, Environment environment = {});
    // Only inside the found node (a list row, a pane).
    explicit Query(const Found& within);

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

    // Selectable lists and split views by widget name; "" takes the first
    // in reading order. A list's rows are as shown: keyed groups opened,
    // conditional content that is off left out.
    std::vector<Found> rows(std::string_view listName = {}) const;
    // The row the list shows selected: nothing for none, or when its
    // selection names a row the list does not have.
    std::optional<int> selectedRow(std::string_view listName = {}) const;
    // Selects the first row that shows the label (a text, button or check
    // box label inside it) as a user's click would: only when the list and
    // the row are enabled; the binding hears of it only when the row was not
    // selected already. Returns whether the row is now the selected one.
    bool selectRow(std::string_view label, std::string_view listName = {}) const;
    std::optional<Panes> panes(std::string_view splitViewName = {}) const;

private:
    const Node& root_;
    Environment environment_;
};

}  // namespace quorvel::ui
