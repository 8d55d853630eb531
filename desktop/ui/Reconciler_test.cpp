/*
 * Checks which calls a Reconciler makes on its widget backend when one tree of nodes follows
 * another. RecordingFamilies stands in for the backend: its widgets are heap strings, and it
 * writes a line to a log for most of the calls it gets. The tests render a tree, often clear the
 * log, render a second tree and compare the log with the exact calls expected, order included.
 * Widget names are fixed at creation, so a line such as "update text:b 'B'" also proves that the
 * old widget was reused.
 */
#include "desktop/ui/Reconciler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Log.hpp"

namespace quorvel::ui {
namespace {

// Widgets are names: the kind and the first text or key the widget was made for.
class RecordingFamilies : public WidgetFamilies {
public:
    // Calls in the order they came. Tests clear it after a first render to look at the second one
    // alone.
    std::vector<std::string> log;

    // A key wins over the text, and a node with neither is called by its kind alone: a row is
    // "row", text("a") is "text:a". The name never changes afterwards, whatever text the widget
    // shows later.
    WidgetHandle create(const Node& node, const Environment&) override {
        std::string label = kindName(node.kind);
        if (node.modifiers.key) {
            label += ":" + *node.modifiers.key;
        } else if (!node.text.empty()) {
            label += ":" + node.text;
        }
        // The handle is the string's address. Each string has its own heap allocation, so handles
        // stay valid when names_ grows and moves its pointers.
        names_.push_back(std::make_unique<std::string>(label));
        log.push_back("create " + label);
        return names_.back().get();
    }
    // Writes the widget's creation name, then the node's present text, so reuse of a widget for
    // another text shows in the log.
    void update(WidgetHandle widget, const Node& node, const Environment& environment) override {
        std::string line = "update " + name(widget);
        if (!node.text.empty()) {
            line += " '" + node.text + "'";
        }
        // The font size is written only when it differs from the default, which keeps it out of
        // the expected lists of trees that set no font. The cast drops the decimals: 20 gives
        // "size 20".
        if (environment.font.size != Font{}.size) {
            line += " size " + std::to_string(int(environment.font.size));
        }
        log.push_back(line);
    }
    void refresh(WidgetHandle widget, const Node& node, const Environment&) override {
        log.push_back("refresh " + name(widget));
        // Kept by name, so a later refresh overwrites the earlier action, and two widgets with the
        // same name would share one entry.
        actions[name(widget)] = node.action;
    }
    void insert(WidgetHandle container, WidgetHandle child, std::size_t index) override {
        log.push_back("insert " + name(child) + " into " + name(container) + " at " +
                      std::to_string(index));
    }
    void move(WidgetHandle container, WidgetHandle child, std::size_t index) override {
        log.push_back("move " + name(child) + " in " + name(container) + " to " +
                      std::to_string(index));
    }
    void remove(WidgetHandle container, WidgetHandle child) override {
        log.push_back("remove " + name(child) + " from " + name(container));
    }
    // Only logs. The name string stays in names_, so a discarded handle can still be read for
    // later lines.
    void discard(WidgetHandle widget) override { log.push_back("discard " + name(widget)); }
    // Answers from the drawable set at the moment of the call, so a test can change the answer
    // between two renders.
    bool drawsImage(const Node& node) override { return drawable.count(node.imagePath) > 0; }

    // The handle must point to a std::string. That is why the tests pass the address of a string
    // called root as the outermost container.
    static std::string name(WidgetHandle widget) { return *static_cast<std::string*>(widget); }

    std::map<std::string, std::function<void()>> actions;
    std::set<std::string> drawable;  // image files the backend can draw

private:
    // Owns the widget names until the families object goes; nothing is taken out before that.
    std::vector<std::unique_ptr<std::string>> names_;
};

// Text and key are the same string, so the logged name is "text:a" for "a", and a reorder changes
// no widget's text.
std::vector<Node> keyed(std::vector<std::string> keys) {
    std::vector<Node> nodes;
    for (auto& key : keys) {
        nodes.push_back(text(key).key(key));
    }
    return nodes;
}

// The trees are given as functions, so each render gets a freshly built tree and cannot match the
// last one by being the same object.
struct Case {
    const char* what;
    std::function<Node()> before;
    std::function<Node()> after;
    // Compared in full and in order; an empty list means that the second render may make no logged
    // call.
    std::vector<std::string> expected;  // the second render's calls
};

class ReconcileDecisions : public testing::TestWithParam<Case> {};

TEST_P(ReconcileDecisions, SecondRenderAsksOnlyForWhatChanged) {
    const Case& c = GetParam();
    std::string root = "root";
    RecordingFamilies families;
    // Declared after root and families, so it is destroyed first: its destructor still calls
    // discard on the families.
    Reconciler reconciler(families, &root);
    reconciler.render(c.before());
    // Drops the calls that mounted the first tree.
    families.log.clear();
    reconciler.render(c.after());
    EXPECT_THAT(families.log, testing::ElementsAreArray(c.expected)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ReconcileDecisions,
    testing::Values(
        Case{"an unchanged tree touches nothing",
             [] {
                 return column({text("a"), row({text("b"), divider()})});
             },
             [] {
                 return column({text("a"), row({text("b"), divider()})});
             },
             {}},
        Case{"a changed text updates that one widget",
             [] {
                 return column({text("a"), text("b")});
             },
             [] {
                 return column({text("a"), text("B")});
             },
             {"update text:b 'B'"}},
        Case{"an unkeyed insert shifts by position",
             [] {
                 return column({text("a"), text("b")});
             },
             [] {
                 // Matching goes by place: the widget at 1 was made for "b" and now shows "x",
                 // keeping its name text:b. The "b" at place 2 has no partner, so a second widget
                 // named text:b is created there.
                 return column({text("a"), text("x"), text("b")});
             },
             {"update text:b 'x'", "create text:b", "update text:b 'b'",
              "insert text:b into column at 2"}},
        Case{"a keyed insert creates only the new node",
             [] {
                 return column(keyed({"a", "b"}));
             },
             [] {
                 return column(keyed({"a", "x", "b"}));
             },
             {"create text:x", "update text:x 'x'", "insert text:x into column at 1"}},
        Case{"a keyed node moves with its widget",
             [] {
                 return column(keyed({"a", "b", "c"}));
             },
             [] {
                 // One move is enough: with c at 0, a and b already stand at 1 and 2 in the right
                 // order.
                 return column(keyed({"c", "a", "b"}));
             },
             {"move text:c in column to 0"}},
        Case{"a keyed removal removes and discards",
             [] {
                 return column(keyed({"a", "b", "c"}));
             },
             [] {
                 return column(keyed({"a", "c"}));
             },
             {"remove text:b from column", "discard text:b"}},
        Case{"another kind in the same place replaces the widget",
             [] { return column({text("a")}); },
             [] { return column({button("a", [] {})}); },
             {"create button:a", "update button:a 'a'", "refresh button:a",
              "remove text:a from column", "insert button:a into column at 0", "discard text:a"}},
        Case{"conditional content that goes off leaves its siblings alone",
             [] {
                 return column({when(true, text("x")), text("y")});
             },
             [] {
                 // The text y gets no call. If the absent x left no place behind, y would be
                 // matched with x's widget and updated instead.
                 return column({when(false, text("x")), text("y")});
             },
             {"remove text:x from column", "discard text:x"}},
        Case{"conditional content that comes on is inserted in its place",
             [] {
                 return column({text("a"), when(false, text("x")), text("y")});
             },
             [] {
                 // The index counts widgets present in the column: a is at 0, so x goes in at 1
                 // and y shifts without a call.
                 return column({text("a"), when(true, text("x")), text("y")});
             },
             {"create text:x", "update text:x 'x'", "insert text:x into column at 1"}},
        Case{"a keyed list lays its items into the enclosing container",
             [] {
                 return column({text("head"),
                                forEach(
                                    std::vector<std::string>{"1", "2"}, [](auto& s) { return s; },
                                    [](auto& s) { return text(s); })});
             },
             [] {
                 // Indexes are those of the column, with head at 0. The old order is head, 1, 2;
                 // moving 2 to place 1 leaves 1 at place 2, and the new 3 goes in at 3.
                 return column({text("head"),
                                forEach(
                                    std::vector<std::string>{"2", "1", "3"},
                                    [](auto& s) { return s; }, [](auto& s) { return text(s); })});
             },
             {"create text:3", "update text:3 '3'", "move text:2 in column to 1",
              "insert text:3 into column at 3"}},
        Case{"a font set on a container updates everything inside",
             [] {
                 return column({text("a"), text("b")});
             },
             [] {
                 // The text nodes themselves are unchanged. They are updated because the font
                 // reaches them through the environment, as "size 20" in all three lines shows.
                 return column({text("a"), text("b")}).font(20);
             },
             {"update column size 20", "update text:a 'a' size 20", "update text:b 'b' size 20"}},
        Case{"a gone subtree is discarded innermost first",
             [] {
                 // Only the row is removed from its container. Its texts are not taken out of the
                 // row one by one, just discarded before it.
                 return column({text("keep"), row({text("a"), text("b")})});
             },
             [] { return column({text("keep")}); },
             {"remove row from column", "discard text:a", "discard text:b", "discard row"}},
        Case{"a button is refreshed on every render",
             [] { return column({button("Go", [] {})}); },
             [] { return column({button("Go", [] {})}); },
             {"refresh button:Go"}},
        Case{"a new root kind replaces the root widget",
             [] { return column({text("a")}); },
             [] { return row({text("a")}); },
             {"create row", "update row", "create text:a", "update text:a 'a'",
              "insert text:a into row at 0", "remove column from root", "insert row into root at 0",
              "discard text:a", "discard column"}}));

// In the first render a container is created before its children but inserted after them, so the
// root container receives a finished column. The second render checks that a button with an
// unchanged title still gets its new action.
TEST(Reconciler, MountsATreeInsideOutAndKeepsTheNewestAction) {
    std::string root = "root";
    RecordingFamilies families;
    Reconciler reconciler(families, &root);
    int pressed = 0;
    reconciler.render(column({text("a"), button("Go", [&] { pressed = 1; })}));
    EXPECT_THAT(
        families.log,
        testing::ElementsAre("create column", "update column", "create text:a", "update text:a 'a'",
                             "create button:Go", "update button:Go 'Go'", "refresh button:Go",
                             "insert text:a into column at 0", "insert button:Go into column at 1",
                             "insert column into root at 0"));
    // The root widget is the tree's top widget, not the container it was inserted into.
    EXPECT_EQ(RecordingFamilies::name(reconciler.rootWidget()), "column");

    reconciler.render(column({text("a"), button("Go", [&] { pressed = 2; })}));
    // Runs the action stored by the last refresh; if the first render's action had been kept,
    // pressed would be 1.
    families.actions["button:Go"]();
    EXPECT_EQ(pressed, 2);
}

// The first "a" takes the existing widget and the second gets a new one at 1. The text b moves
// from 1 to 2 through that insert alone, so no move is expected.
TEST(Reconciler, DuplicateKeysKeepTheFirstWidgetAndMakeNewOnesForTheRest) {
    std::string root = "root";
    RecordingFamilies families;
    Reconciler reconciler(families, &root);
    reconciler.render(column(keyed({"a", "b"})));
    families.log.clear();
    reconciler.render(column(keyed({"a", "a", "b"})));
    EXPECT_THAT(families.log, testing::ElementsAre("create text:a", "update text:a 'a'",
                                                   "insert text:a into column at 1"));
}

#ifndef NDEBUG
TEST(Reconciler, SharedSiblingKeysAreReportedOncePerKey) {
    // Keys of their own: the report is once per process.
    std::vector<std::string> lines;
    // The sink writes to the local lines through a reference, so the previous sink has to be put
    // back before this test returns.
    log::Sink previous =
        log::setSink([&](log::Level, std::string_view line) { lines.emplace_back(line); });
    std::string root = "root";
    RecordingFamilies families;
    Reconciler reconciler(families, &root);
    reconciler.render(column(keyed({"k1", "k2", "k3"})));
    // The same key in two places of one list, in other renders and lists;
    // the same key in different lists is no slip.
    reconciler.render(column(keyed({"k1", "k1", "k2"})));
    // Here k1 stands three times in one list, after a render that already had it twice; still one
    // line for k1 is expected.
    reconciler.render(column(keyed({"k2", "k1", "k1", "k1"})));
    // k3 is doubled within one row and is reported. k2 stands once in each of two rows, which are
    // separate sibling lists, and is not.
    reconciler.render(
        column({row(keyed({"k3", "k3"})), row(keyed({"k1", "k2"})), row(keyed({"k2"}))}));
    log::setSink(previous);
    EXPECT_THAT(lines,
                testing::ElementsAre(testing::HasSubstr("\"k1\""), testing::HasSubstr("\"k3\"")));
}
#endif

// An image the backend cannot draw is replaced by its fallback, with the
// fallback's own widgets; once its file can be drawn the image takes the place.
TEST(Reconciler, AnImageTheBackendCannotDrawShowsItsFallback) {
    std::string root = "root";
    RecordingFamilies families;
    Reconciler reconciler(families, &root);
    // The first image has a fallback text, the second has none. With nothing drawable, the first
    // becomes text:A and the second still gets an image widget.
    auto tree = [] { return row({image("/icons/a.png", text("A")), image("/icons/b.png")}); };
    reconciler.render(tree());
    EXPECT_THAT(families.log, testing::ElementsAre(
                                  "create row", "update row", "create text:A", "update text:A 'A'",
                                  "create image", "update image", "insert text:A into row at 0",
                                  "insert image into row at 1", "insert row into root at 0"));
    families.log.clear();
    // The same tree with the same drawable files must cause no calls, so a fallback in use is
    // matched with itself.
    reconciler.render(tree());
    EXPECT_THAT(families.log, testing::IsEmpty());

    // The tree stays the same and only the backend's answer changes, so the reconciler has to ask
    // again on a later render to notice it.
    families.drawable.insert("/icons/a.png");
    reconciler.render(tree());
    EXPECT_THAT(families.log,
                testing::ElementsAre("create image", "update image", "remove text:A from row",
                                     "insert image into row at 0", "discard text:A"));
}

TEST(Reconciler, DestructionDiscardsEveryWidget) {
    std::string root = "root";
    RecordingFamilies families;
    {
        // The inner scope ends the reconciler's life before the log is read. The widgets are
        // discarded children first, with no remove calls.
        Reconciler reconciler(families, &root);
        reconciler.render(column({text("a")}));
        families.log.clear();
    }
    EXPECT_THAT(families.log, testing::ElementsAre("discard text:a", "discard column"));
}

}  // namespace
}  // namespace quorvel::ui
