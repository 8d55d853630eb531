#include "desktop/ui/Query.hpp"

namespace quorvel::ui {

namespace {

// Stops early when visit returns false.
bool walk(const Node& node, Environment environment,
          const std::function<bool(const Node&, const Environment&)>& visit) {
    node.changes.applyTo(environment);
    if (node.kind != Kind::nothing && node.kind != Kind::group && !visit(node, environment)) {
        return false;
    }
    for (const Node& child : node.children) {
        if (!walk(child, environment, visit)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Query::Query(const Node& root, Environment environment)
    : root_(root), environment_(std::move(environment)) {}

std::vector<std::string> Query::texts() const {
    std::vector<std::string> found;
    walk(root_, environment_, [&](const Node& node, const Environment&) {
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

std::optional<Query::Found> Query::findControl(std::string_view labelOrName) const {
    return first(root_, environment_, [&](const Node& node) {
        bool control = node.kind == Kind::checkbox || node.kind == Kind::toggle ||
                       node.kind == Kind::textField || node.kind == Kind::secureField ||
                       node.kind == Kind::toggleButton;
        return control && (node.text == labelOrName || node.modifiers.name == labelOrName);
    });
}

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

}  // namespace quorvel::ui
