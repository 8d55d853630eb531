/*
 * Keeps a tree of mounted records beside the backend's widgets and brings both to each new node
 * tree. A render walks down from the root record: reconcileChildren pairs old siblings with new
 * ones, reconcile updates a pair, mount builds what has no partner, and place then puts the child
 * widgets in order. Records left without a partner collect in retired_ and are discarded once the
 * whole walk is over. Nodes without a widget pass their children's widgets up to the nearest
 * ancestor that has one.
 */
#include "desktop/ui/Reconciler.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/Log.hpp"

namespace quorvel::ui {

namespace {

#ifndef NDEBUG
// Siblings that share a key cannot all keep their widgets: every render that
// changes their list makes the later ones anew. A slip in a view's keys, said
// once per key in builds for developers.
void warnOfSharedKeys(const std::vector<Node>& siblings) {
    // Holds copies of the keys, since it outlasts the nodes; the set of seen keys below needs no
    // more than views for this one call.
    static std::unordered_set<std::string> warned;
    std::unordered_set<std::string_view> seen;
    for (const Node& sibling : siblings) {
        const std::optional<std::string>& key = sibling.modifiers.key;
        if (key && !seen.insert(*key).second && warned.insert(*key).second) {
            log::warning("view: siblings share the key \"" + *key +
                         "\"; the later ones get new widgets whenever their list changes");
        }
    }
}
#endif

}  // namespace

// One node of the last render together with what was built for it. The stored node and environment
// are what the next render is compared against.
struct Reconciler::Mounted {
    Node node;  // as last applied, without its children
    Environment environment;
    WidgetHandle widget = nullptr;  // nothing for nothing and group
    std::vector<std::unique_ptr<Mounted>> children;
    // For containers: the child widgets as placed in the widget, in order.
    std::vector<WidgetHandle> placed;
};

// The root record is a group that nevertheless has a widget, so place() treats the given container
// like any other. It was not created here, and the destructor discards only what lies below it.
Reconciler::Reconciler(WidgetFamilies& families, WidgetHandle rootContainer,
                       Environment environment)
    : families_(families), environment_(std::move(environment)), root_(new Mounted) {
    root_->node.kind = Kind::group;
    root_->widget = rootContainer;
}

Reconciler::~Reconciler() {
    for (auto& child : root_->children) {
        discardTree(*child);
    }
}

WidgetHandle Reconciler::rootWidget() const {
    // The tree may be a group with several widgets at the top; the first one is returned.
    return root_->placed.empty() ? nullptr : root_->placed.front();
}

void Reconciler::render(Node tree) {
    std::vector<Node> top;
    top.push_back(std::move(tree));
    reconcileChildren(*root_, std::move(top), environment_);
    // Gone subtrees are discarded only now: their widgets had to leave their
    // containers first, which may happen at an ancestor's placement.
    std::vector<std::unique_ptr<Mounted>> retired = std::move(retired_);
    retired_.clear();
    for (auto& gone : retired) {
        discardTree(*gone);
    }
}

// A fallback can be an image with its own fallback, hence the loop. It ends at a picture that can
// be drawn, at a node of another kind, or at an image with no fallback left, which stays as it is.
void Reconciler::resolveImage(Node& node) {
    while (node.kind == Kind::image && !node.children.empty()) {
        if (families_.drawsImage(node)) {
            node.children.clear();
        } else {
            // Taken out into a local first, because the fallback lives inside the very node that
            // is about to be overwritten.
            Node fallback = std::move(node.children.front());
            node = std::move(fallback);
        }
    }
}

void Reconciler::reconcileChildren(Mounted& parent, std::vector<Node>&& next,
                                   const Environment& environment) {
    // Done before any matching, so that siblings are compared by the kind and key of what will
    // really be shown.
    for (Node& node : next) {
        resolveImage(node);
    }
    std::vector<std::unique_ptr<Mounted>> old = std::move(parent.children);
    parent.children.clear();
    parent.children.reserve(next.size());

    // Two nodes without a key count as equal here, so unkeyed siblings need only the same kind.
    auto samePlace = [&](std::size_t index) {
        const Node& before = old[index]->node;
        const Node& now = next[index];
        return before.kind == now.kind && before.modifiers.key == now.modifiers.key;
    };
    bool aligned = old.size() == next.size();
    for (std::size_t i = 0; aligned && i < old.size(); ++i) {
        aligned = samePlace(i);
    }

    if (aligned) {
        // The common case: every sibling where it was.
        for (std::size_t i = 0; i < next.size(); ++i) {
            reconcile(*old[i], std::move(next[i]), environment);
            parent.children.push_back(std::move(old[i]));
        }
    } else {
#ifndef NDEBUG
        // Only a list that changed can lose widgets to a shared key.
        warnOfSharedKeys(next);
#endif
        // Keyed siblings by key (the first of equal keys wins), the others by
        // position; a match must also be of the same kind.
        std::unordered_map<std::string_view, std::size_t> byKey;
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (old[i]->node.modifiers.key) {
                byKey.emplace(*old[i]->node.modifiers.key, i);
            }
        }
        for (std::size_t i = 0; i < next.size(); ++i) {
            Node& node = next[i];
            std::unique_ptr<Mounted>* match = nullptr;
            if (node.modifiers.key) {
                auto found = byKey.find(*node.modifiers.key);
                // The entry is empty once an earlier sibling with the same key has claimed it; the
                // later one is then mounted anew.
                if (found != byKey.end() && old[found->second]) {
                    match = &old[found->second];
                }
            } else if (i < old.size() && old[i] && !old[i]->node.modifiers.key) {
                match = &old[i];
            }
            if (match && (*match)->node.kind == node.kind) {
                std::unique_ptr<Mounted> kept = std::move(*match);
                reconcile(*kept, std::move(node), environment);
                parent.children.push_back(std::move(kept));
            } else {
                parent.children.push_back(mount(std::move(node), environment));
            }
        }
        // Whatever was not claimed above, including a match of the wrong kind, goes to the retired
        // list with its subtree.
        for (auto& gone : old) {
            if (gone) {
                retired_.push_back(std::move(gone));
            }
        }
    }

    // A group has no widget to place into; its children are placed when the walk returns to the
    // ancestor that has one.
    if (parent.widget) {
        place(parent);
    }
}

std::unique_ptr<Reconciler::Mounted> Reconciler::mount(Node&& node,
                                                       const Environment& environment) {
    auto mounted = std::make_unique<Mounted>();
    Environment own = environment;
    node.changes.applyTo(own);
    // Taken off before the backend sees the node, so the stored copy has no children and they are
    // matched through their own records.
    std::vector<Node> children = std::move(node.children);
    node.children.clear();
    if (hasWidget(node.kind)) {
        mounted->widget = families_.create(node, own);
        families_.update(mounted->widget, node, own);
        if (hasLiveParts(node.kind) || node.gestures.any()) {
            families_.refresh(mounted->widget, node, own);
        }
    }
    mounted->node = std::move(node);
    mounted->environment = own;
    // The widget has to exist by now, since the children are placed into it. The widget itself is
    // inserted later, by the place() call of an ancestor.
    reconcileChildren(*mounted, std::move(children), own);
    return mounted;
}

void Reconciler::reconcile(Mounted& mounted, Node&& node, const Environment& environment) {
    Environment own = environment;
    node.changes.applyTo(own);
    std::vector<Node> children = std::move(node.children);
    node.children.clear();
    if (mounted.widget) {
        // The environment is compared as well: a font or disabled state changed on an ancestor
        // must reach a node whose own properties are the same.
        if (!mounted.node.sameProperties(node) || !(mounted.environment == own)) {
            families_.update(mounted.widget, node, own);
        }
        // Runs even when nothing differs, because the comparison above ignores actions and the
        // widget would otherwise keep those of an older render.
        if (hasLiveParts(node.kind) || node.gestures.any()) {
            families_.refresh(mounted.widget, node, own);
        }
    }
    mounted.node = std::move(node);
    mounted.environment = own;
    // Goes down even when this node is unchanged, since a change may lie further below.
    reconcileChildren(mounted, std::move(children), own);
}

// Turns the placed order into the desired one with removals, moves and inserts. From A, B, C to C,
// A, D: B is removed, C is moved to 0, A already fits, and D is inserted at 2.
void Reconciler::place(Mounted& container) {
    std::vector<WidgetHandle> desired;
    desired.reserve(container.children.size());
    collectWidgets(container.children, desired);
    std::vector<WidgetHandle>& placed = container.placed;
    if (desired == placed) {
        return;
    }
    std::unordered_set<WidgetHandle> wanted(desired.begin(), desired.end());
    // Removals come first, so the indices passed to move and insert count only widgets that stay.
    for (auto it = placed.begin(); it != placed.end();) {
        if (!wanted.count(*it)) {
            families_.remove(container.widget, *it);
            it = placed.erase(it);
        } else {
            ++it;
        }
    }
    // After step i the first i + 1 entries of both lists agree, so the search for a widget can
    // start at i.
    for (std::size_t i = 0; i < desired.size(); ++i) {
        if (i < placed.size() && placed[i] == desired[i]) {
            continue;
        }
        auto found =
            std::find(placed.begin() + static_cast<std::ptrdiff_t>(i), placed.end(), desired[i]);
        if (found != placed.end()) {
            families_.move(container.widget, desired[i], i);
            // Repeats the backend's move in the local list: the widget goes to i and those between
            // shift back by one. The two must stay in step, or later indices would be wrong.
            std::rotate(placed.begin() + static_cast<std::ptrdiff_t>(i), found, found + 1);
        } else {
            families_.insert(container.widget, desired[i], i);
            placed.insert(placed.begin() + static_cast<std::ptrdiff_t>(i), desired[i]);
        }
    }
}

// Children go before their parent, which gives the innermost-first order the backend is promised.
void Reconciler::discardTree(Mounted& mounted) {
    for (auto& child : mounted.children) {
        discardTree(*child);
    }
    if (mounted.widget) {
        families_.discard(mounted.widget);
    }
}

// Flattens groups in reading order: A followed by a group of B and C gives A, B, C. It stops at
// each widget, because what lies below is placed in that widget.
void Reconciler::collectWidgets(const std::vector<std::unique_ptr<Mounted>>& children,
                                std::vector<WidgetHandle>& out) {
    for (const auto& child : children) {
        if (child->widget) {
            out.push_back(child->widget);
        } else {
            collectWidgets(child->children, out);
        }
    }
}

}  // namespace quorvel::ui
