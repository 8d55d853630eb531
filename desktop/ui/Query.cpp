/*
 * Reads a tree of nodes and operates its controls by calling the callbacks the nodes hold. Lookups
 * go through one depth-first walk, which skips hidden subtrees and carries an environment down, so
 * each result pairs a node with the environment in force there. The press, toggle, edit and select
 * calls first look up their target, then check that it is enabled and has a callback, and report
 * false if not. Results point into the tree rather than copying nodes, so the tree has to outlive
 * them.
 */
#include "desktop/ui/Query.hpp"

#include <algorithm>

#include "desktop/ui/Containers.hpp"

namespace quorvel::ui {

namespace {

// Stops early when visit returns false.
bool walk(const Node& node, Environment environment,
          const std::function<bool(const Node&, const Environment&)>& visit) {
    // True here means "carry on": the subtree is skipped but siblings are still searched, whereas
    // false would end the whole walk.
    if (node.modifiers.hidden) {
        return true;  // not seen, not pressed
    }
    // Runs before visit, so a node is seen with its own changes included. The environment is a
    // by-value copy, so they reach descendants but not siblings. A group is never passed to visit,
    // yet its changes still reach its children.
    node.changes.applyTo(environment);
    if (node.kind != Kind::nothing && node.kind != Kind::group && !visit(node, environment)) {
        return false;
    }
    for (const Node& child : node.children) {
        if (!walk(child, environment, visit)) {
            return false;
        }
    }
    // A lazy list's rows, as if all were on screen.
    if (node.kind == Kind::lazyList && node.lazyRows) {
        // Rows are requested one at a time, so a search that ends in row 2 never asks for row 3.
        for (std::size_t i = 0; i < node.lazyRows->count; ++i) {
            if (!walk(node.lazyRows->row(i), environment, visit)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

Query::Query(const Node& root, Environment environment)
    : root_(root), environment_(std::move(environment)) {}

// Narrows the search to one result's subtree, starting from the environment found there, so
// inherited settings are kept.
Query::Query(const Found& within) : root_(*within.node), environment_(within.environment) {}

std::vector<std::string> Query::texts() const {
    std::vector<std::string> found;
    walk(root_, environment_, [&](const Node& node, const Environment&) {
        // Checkboxes and toggles count only when they have a label; text and button nodes are
        // listed even when their text is empty.
        bool labelled =
            (node.kind == Kind::checkbox || node.kind == Kind::toggle) && !node.text.empty();
        if (node.kind == Kind::text || node.kind == Kind::button || labelled) {
            found.push_back(node.text);
        }
        return true;
    });
    return found;
}

bool Query::showsText(std::string_view content) const {
    return findText(content).has_value();
}

std::vector<Query::Found> Query::findAll(const std::function<bool(const Node&)>& matches) const {
    std::vector<Found> found;
    walk(root_, environment_, [&](const Node& node, const Environment& environment) {
        if (matches(node)) {
            found.push_back({&node, environment});
        }
        return true;
    });
    return found;
}

namespace {

// Returns the first match in walk order, a parent before its children and earlier siblings before
// later ones; returning false from the visitor stops the walk there.
std::optional<Query::Found> first(const Node& root, const Environment& start,
                                  const std::function<bool(const Node&)>& matches) {
    std::optional<Query::Found> found;
    walk(root, start, [&](const Node& node, const Environment& environment) {
        if (matches(node)) {
            found = Query::Found{&node, environment};
            return false;
        }
        return true;
    });
    return found;
}

}  // namespace

std::optional<Query::Found> Query::findText(std::string_view content) const {
    return first(root_, environment_,
                 [&](const Node& node) { return node.kind == Kind::text && node.text == content; });
}

std::optional<Query::Found> Query::findButton(std::string_view label) const {
    return first(root_, environment_,
                 [&](const Node& node) { return node.kind == Kind::button && node.text == label; });
}

std::optional<Query::Found> Query::findNamed(std::string_view widgetName) const {
    return first(root_, environment_,
                 [&](const Node& node) { return node.modifiers.name == widgetName; });
}

bool Query::press(std::string_view label) const {
    std::optional<Found> found = findButton(label);
    if (!found || !found->enabled() || !found->node->action) {
        return false;
    }
    found->node->action();
    return true;
}

// Text is compared before name on each node, but tree order decides between nodes: an earlier
// control matching by name beats a later one matching by text.
std::optional<Query::Found> Query::findControl(std::string_view labelOrName) const {
    return first(root_, environment_, [&](const Node& node) {
        bool control = node.kind == Kind::checkbox || node.kind == Kind::toggle ||
                       node.kind == Kind::textField || node.kind == Kind::secureField ||
                       node.kind == Kind::toggleButton;
        return control && (node.text == labelOrName || node.modifiers.name == labelOrName);
    });
}

// The callback gets the requested state without a comparison with the current one. If the first
// match is a control with no onToggle, the result is false and later matches are not tried.
bool Query::setToggle(std::string_view label, bool on) const {
    std::optional<Found> found = findControl(label);
    if (!found || !found->enabled() || !found->node->onToggle) {
        return false;
    }
    found->node->onToggle(on);
    return true;
}

bool Query::enterText(std::string_view placeholderOrName, const std::string& content) const {
    std::optional<Found> found = findControl(placeholderOrName);
    if (!found || !found->enabled() || !found->node->onEdit) {
        return false;
    }
    found->node->onEdit(content);
    return true;
}

namespace {

// The children that get a widget of their own, in order, as the list's rows
// (groups and off content hold none).
void collectRows(const Node& node, const Environment& environment,
                 std::vector<Query::Found>& rows) {
    // Goes through groups but stops at the first widget on each branch, so a row's inner widgets
    // are not rows themselves. Hidden children are not filtered out here and still take up an
    // index.
    for (const Node& child : node.children) {
        Environment own = environment;
        child.changes.applyTo(own);
        if (hasWidget(child.kind)) {
            rows.push_back({&child, own});
        } else {
            collectRows(child, own, rows);
        }
    }
}

// An empty name matches any node of the kind, so the first one in the tree is used.
std::optional<Query::Found> findKind(const Node& root, const Environment& start, Kind kind,
                                     std::string_view name) {
    return first(root, start, [&](const Node& node) {
        return node.kind == kind && (name.empty() || node.modifiers.name == name);
    });
}

}  // namespace

std::vector<Query::Found> Query::rows(std::string_view listName) const {
    std::vector<Found> found;
    if (std::optional<Found> list = findKind(root_, environment_, Kind::list, listName)) {
        collectRows(*list->node, list->environment, found);
    }
    return found;
}

std::optional<int> Query::selectedRow(std::string_view listName) const {
    std::optional<Found> list = findKind(root_, environment_, Kind::list, listName);
    if (!list) {
        return std::nullopt;
    }
    const std::optional<int>& selection = list->node->values.selection;
    // A selection outside the collected rows counts as none: with 3 rows, 0 to 2 are returned,
    // while -1 and 3 give nothing.
    if (!selection || *selection < 0 ||
        static_cast<std::size_t>(*selection) >= rows(listName).size()) {
        return std::nullopt;
    }
    return selection;
}

bool Query::selectRow(std::string_view label, std::string_view listName) const {
    std::optional<Found> list = findKind(root_, environment_, Kind::list, listName);
    if (!list || !list->enabled() || !list->node->valueActions.onSelect) {
        return false;
    }
    // Positions in this vector are the indices passed to onSelect and compared with selectedRow,
    // so all of them must come from collectRows.
    std::vector<Found> shown;
    collectRows(*list->node, list->environment, shown);
    for (std::size_t index = 0; index < shown.size(); ++index) {
        // Any text inside the row can identify it, but it must match in full. A hidden row yields
        // no texts and so cannot match.
        std::vector<std::string> labels = Query(shown[index]).texts();
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
            continue;
        }
        // The first row with the label decides: if it is disabled, a later enabled row with the
        // same label is not tried.
        if (!shown[index].enabled()) {
            return false;
        }
        // The row already selected: the list does not report it again.
        const int row = static_cast<int>(index);
        // Still returns true when nothing is reported, since the requested row is already the
        // selected one.
        if (selectedRow(listName) != row) {
            list->node->valueActions.onSelect(row);
        }
        return true;
    }
    return false;
}

std::optional<Query::Panes> Query::panes(std::string_view splitViewName) const {
    std::optional<Found> split = findKind(root_, environment_, Kind::splitView, splitViewName);
    // The first two children are the panes; with fewer there is no pair to return, and any further
    // ones are ignored.
    if (!split || split->node->children.size() < 2) {
        return std::nullopt;
    }
    // Applies the pane's own changes to a copy of the split view's environment, as the walk does,
    // so neither pane affects the other.
    auto side = [&](std::size_t index) {
        const Node& node = split->node->children[index];
        Environment environment = split->environment;
        node.changes.applyTo(environment);
        return Found{&node, environment};
    };
    return Panes{side(0), side(1)};
}

}  // namespace quorvel::ui
