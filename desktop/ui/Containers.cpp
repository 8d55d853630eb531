/*
 * Builds container nodes by filling the fields of a plain Node and moving the arguments in;
 * nothing is laid out here. A selection binding is split in two, its value read at once and its
 * setter kept as the node's action. A lazy list instead carries shared LazyRows, which build a row
 * when it is first asked for.
 */
#include "desktop/ui/Containers.hpp"

#include <utility>

namespace quorvel::ui {

namespace {

Node of(Kind kind, std::vector<Node> children = {}) {
    Node node;
    node.kind = kind;
    node.children = std::move(children);
    return node;
}

}  // namespace

Node container(std::vector<Node> children) {
    return of(Kind::container, std::move(children));
}

Node selectableList(std::vector<Node> items, Binding<std::optional<int>> selection) {
    Node node = of(Kind::list, std::move(items));
    // A snapshot: get runs once, here, so a later change of the selection shows only in a node
    // built after it.
    node.values.selection = selection.get();
    node.valueActions.onSelect = std::move(selection.set);
    return node;
}

Node splitView(Node sidebar, Node content, SidebarBounds bounds,
               std::function<void(double)> onResize) {
    std::vector<Node> sides;
    // Order is all that tells the two sides apart among the children: sidebar first, content
    // second.
    sides.push_back(std::move(sidebar));
    sides.push_back(std::move(content));
    Node node = of(Kind::splitView, std::move(sides));
    node.values.sidebar = bounds;
    node.valueActions.onResize = std::move(onResize);
    return node;
}

Node firstThatFits(std::vector<Node> choices) {
    return of(Kind::fitting, std::move(choices));
}

// index must be below count; it is not checked. Each node sits in its own allocation and is built
// once, so the reference returned stays good while the list lives.
const Node& LazyRows::row(std::size_t index) const {
    if (built_.size() < count) {
        built_.resize(count);
    }
    if (!built_[index]) {
        built_[index] = std::make_unique<Node>(build(index));
    }
    return *built_[index];
}

Node lazyList(std::size_t count, std::function<std::string(std::size_t)> key,
              std::function<Node(std::size_t)> build, double spacing,
              std::function<std::optional<RowStamp>(std::size_t)> stamp,
              std::shared_ptr<const void> keySource) {
    auto rows = std::make_shared<LazyRows>();
    rows->count = count;
    rows->key = std::move(key);
    rows->build = std::move(build);
    rows->spacing = spacing;
    rows->stamp = std::move(stamp);
    rows->keySource = std::move(keySource);
    Node node = of(Kind::lazyList);
    node.lazyRows = std::move(rows);
    return node;
}

Node hosted(std::shared_ptr<Representable> representable) {
    Node node = of(Kind::hosted);
    node.representable = std::move(representable);
    return node;
}

}  // namespace quorvel::ui
