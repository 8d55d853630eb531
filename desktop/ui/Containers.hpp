#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "desktop/ui/Binding.hpp"
#include "desktop/ui/Node.hpp"
#include "desktop/ui/Reconciler.hpp"

// Builders of the containers that place their children themselves, and of
// widgets a view makes by hand.
namespace quorvel::ui {

// Children at the positions they give with position(x, y), in points from
// the container's top leading corner; later children are drawn above.
Node container(std::vector<Node> children);
// One selectable row per item; the binding holds the selected row, nothing
// for none. The program's selection never comes back as the user's.
Node selectableList(std::vector<Node> items, Binding<std::optional<int>> selection);
// The sidebar (200 pixels wide at first) beside the content; the user drags
// the divider between bounds.minimum and about bounds.maximum. onResize gets
// each new sidebar width.
Node splitView(Node sidebar, Node content, SidebarBounds bounds = {},
               std::function<void(double)> onResize = {});

// Takes all the width offered and shows in it the first of the choices
// whose least width fits, else the last: only that one is shown and
// reached, each choice keeping its widgets. The choices are the same content
// laid out from the widest to the narrowest (a row where it fits, a column
// where it does not). A query sees every choice.
Node firstThatFits(std::vector<Node> choices);

// Where a hosted widget is made and updated: what it keeps across updates
// (its coordinator) and the environment of the latest render.
struct HostedContext {
    std::shared_ptr<void> coordinator;
    Environment environment;
};

// Makes and updates one backend widget for a view. The first render makes
// the coordinator and the widget; every render after that updates the
// widget; when the node goes the widget is dismantled once, later, on the
// main thread.
class Representable {
public:
    virtual ~Representable() = default;
    virtual std::shared_ptr<void> makeCoordinator() { return nullptr; }
    virtual WidgetHandle makeWidget(HostedContext& context) = 0;
    virtual void updateWidget(WidgetHandle widget, HostedContext& context) = 0;
    virtual void dismantleWidget(WidgetHandle, const std::shared_ptr<void>&) {}
};

// A new representable each render is fine: the widget stays.
Node hosted(std::shared_ptr<Representable> representable);

// What a lazy row is built from, where the view can tell: a row kept made
// whose stamp is still the one it was built with is not built again. It must
// stand for everything the row reads (its closures' captures too). The
// source is held, so no other object takes its address while a row keeps it,
// and compared by identity.
struct RowStamp {
    std::shared_ptr<const void> source;
    std::uint64_t detail = 0;
    bool operator==(const RowStamp& other) const {
        return source == other.source && detail == other.detail;
    }
};

// The rows of a lazy list: how many, the identity of each (a key among the
// list's rows: a row keeps its widgets wherever it moves; no key function:
// a row is its place), how to build one and, optionally, each row's stamp
// (nothing: built again at every render). A backend builds only the rows it
// shows, so a list of thousands costs what the rows on screen cost. Rows
// carry no appearance handlers, tasks, observers, sheets or alerts: the
// host never sees them.
struct LazyRows {
    std::size_t count = 0;
    std::function<std::string(std::size_t)> key;  // empty: rows keyed by their place
    std::function<Node(std::size_t)> build;
    double spacing = 0;  // between two rows, in points
    std::function<std::optional<RowStamp>(std::size_t)> stamp;
    // What the keys are made from, when they are made from nothing else: a
    // list of the same count and keySource has the keys of the one before,
    // and a backend need not ask them again (a list of thousands is given
    // again at every render).
    std::shared_ptr<const void> keySource;

    // The row built once and kept with the list, for look-ups over the tree.
    const Node& row(std::size_t index) const;

private:
    mutable std::vector<std::unique_ptr<Node>> built_;
};

// A column of rows, one above the other, spacing apart, that makes only the
// rows in sight of the scroll area it sits in.
Node lazyList(std::size_t count, std::function<std::string(std::size_t)> key,
              std::function<Node(std::size_t)> build, double spacing = 0,
              std::function<std::optional<RowStamp>(std::size_t)> stamp = {},
              std::shared_ptr<const void> keySource = {});

// For lazyForEach's keyOf: each row is keyed by its place. For items that
// never move among themselves (a record's): the list then makes no key per
// row, which for a quarter of a million rows is what it would do most.
struct ByPlace {};
inline constexpr ByPlace byPlace{};

// One row per item, keyed by keyOf (or byPlace), built by build; the list
// holds the items (shared: a list of thousands kept elsewhere is not
// copied), and the keys are keyOf's of them alone (the items are the keys'
// source). With stampOf, stampOf(item) gives each row's RowStamp detail
// (nothing: built again at every render), and the items are its source.
template <class T, class KeyOf, class Build, class StampOf = std::nullptr_t>
Node lazyForEach(std::shared_ptr<const std::vector<T>> items, KeyOf keyOf, Build build,
                 double spacing = 0, StampOf stampOf = nullptr) {
    const std::size_t count = items ? items->size() : 0;
    std::function<std::optional<RowStamp>(std::size_t)> stamp;
    if constexpr (!std::is_same_v<StampOf, std::nullptr_t>) {
        stamp = [items, stampOf](std::size_t i) -> std::optional<RowStamp> {
            std::optional<std::uint64_t> detail = stampOf((*items)[i]);
            if (!detail) {
                return std::nullopt;
            }
            return RowStamp{items, *detail};
        };
    }
    std::function<std::string(std::size_t)> key;
    if constexpr (!std::is_same_v<KeyOf, ByPlace>) {
        key = [items, keyOf](std::size_t i) { return std::string(keyOf((*items)[i])); };
    }
    return lazyList(
        count, std::move(key), [items, build](std::size_t i) { return build((*items)[i]); },
        spacing, std::move(stamp), items);
}
template <class T, class KeyOf, class Build>
Node lazyForEach(std::vector<T> items, KeyOf keyOf, Build build, double spacing = 0) {
    return lazyForEach(std::make_shared<const std::vector<T>>(std::move(items)), std::move(keyOf),
                       std::move(build), spacing);
}

}  // namespace quorvel::ui
