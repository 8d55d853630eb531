/*
 * Builds small node trees by hand and checks what Query reports about them: the labels seen, the
 * enabled state and environment in force at a found node, and the effect of pressing a button or
 * selecting a row. Actions and bindings write into local counters and vectors, so a test can tell
 * a press that ran from one that was refused. The trees are plain values that nothing refreshes,
 * so a test that changes a Panel's state calls body() again before it queries. The last two tests
 * exercise Node alone: where padding lands, and what sameProperties compares.
 */
#include "desktop/ui/Query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/ui/Containers.hpp"
#include "desktop/ui/View.hpp"

namespace quorvel::ui {
namespace {

// A small window in the vocabulary the main window uses.
class Panel : public View {
public:
    // Read while body() runs, so a tree built earlier keeps the old state until body() is called
    // again.
    bool busy = false;
    // Raised by the Clean button's action, which holds this; the panel has to outlive the trees
    // built from it.
    int cleaned = 0;
    std::vector<std::string> items{"Node.js", "Python"};

    // The inner column and row are enabled by the outer disabled(false), and the dark scheme set
    // at the root is what a find deep inside reports. While busy is set, the Clean button is
    // disabled and the scanning text appears beside it.
    Node body() override {
        return column(Alignment::leading, 0,
                      {row(VerticalAlignment::center, 12,
                           {text("SELECTED TO CLEAN").font(12, Weight::semibold),
                            when(busy, text("Scanning…")), spacer(),
                            button("🗑  Clean ", [this] { ++cleaned; })
                                .disabled(busy)
                                .tooltip("Clean the selected items")}),
                       scroll(column(Alignment::leading, 8,
                                     {forEach(
                                         items, [](const std::string& s) { return s; },
                                         [](const std::string& s) {
                                             // Both items share one widget name, so a look-up by
                                             // name has several candidates; the tooltip tells them
                                             // apart.
                                             return text(s).name("item").tooltip("about " + s);
                                         })})
                                  .padding(16)),
                       divider(), row({text("Total saved: 0 bytes"), button("View", [] {})})})
            .disabled(false)
            .colourScheme(ColourScheme::dark);
    }
};

TEST(Query, ALazyListsRowsAreSeenAsIfAllWereShown) {
    // The row actions hold this by reference, so it is declared before the tree and outlives it.
    std::vector<int> pressed;
    std::vector<int> numbers;
    for (int i = 0; i < 2000; ++i) {
        numbers.push_back(i);
    }
    Node tree = column({text("Projects"),
                        lazyForEach(
                            numbers, [](int n) { return std::to_string(n); },
                            [&pressed](int n) {
                                // Each row gives two labels in reading order, the project text and
                                // then its button. Row 7 has the one disabled button.
                                return row({text("project " + std::to_string(n)),
                                            button("Open " + std::to_string(n), [&pressed, n] {
                                                pressed.push_back(n);
                                            }).disabled(n == 7)});
                            }),
                        text("Footnote")})
                    .disabled(false);
    Query query(tree);
    std::vector<std::string> texts = query.texts();
    // The heading and the footnote make 2, and 2000 rows of two labels make 4000, so 4002 in all.
    ASSERT_EQ(texts.size(), 2 + 2 * 2000u);
    EXPECT_EQ(texts[1], "project 0");
    // Index 4000 is the last label before the footnote: the button of row 1999, which shows that
    // the end of the list was built too.
    EXPECT_EQ(texts[texts.size() - 2], "Open 1999");
    EXPECT_EQ(texts.back(), "Footnote");
    EXPECT_TRUE(query.press("Open 1500"));
    EXPECT_FALSE(query.press("Open 7"));
    // The refused press on row 7 left no trace, so the one entry comes from row 1500.
    EXPECT_EQ(pressed, std::vector<int>{1500});
    // Found nodes stay valid with the tree: the list keeps the rows it built.
    std::optional<Query::Found> found = query.findText("project 42");
    ASSERT_TRUE(found);
    // A second, separate Query must reach the same node address. It would differ if each look-up
    // built the rows afresh.
    EXPECT_EQ(Query(tree).findText("project 42")->node, found->node);
}

TEST(Query, TextsInReadingOrderWithoutOffContent) {
    Panel panel;
    Node tree = panel.body();
    // The scanning text is missing because busy is false, and the spacer and divider add no
    // entries of their own.
    EXPECT_THAT(Query(tree).texts(),
                testing::ElementsAre("SELECTED TO CLEAN", "🗑  Clean ", "Node.js", "Python",
                                     "Total saved: 0 bytes", "View"));
    // The flag alone does not alter the existing tree; the rebuild below brings the text in.
    panel.busy = true;
    tree = panel.body();
    EXPECT_THAT(Query(tree).texts(), testing::Contains("Scanning…"));
    EXPECT_TRUE(Query(tree).showsText("Scanning…"));
    // The match is on the whole text, so a prefix that lacks the ellipsis is not found.
    EXPECT_FALSE(Query(tree).showsText("Scanning"));
}

TEST(Query, ButtonsPressOnlyWhenEnabled) {
    Panel panel;
    Node tree = panel.body();
    auto clean = Query(tree).findButton("🗑  Clean ");
    ASSERT_TRUE(clean);
    EXPECT_TRUE(clean->enabled());
    EXPECT_EQ(clean->tooltip(), "Clean the selected items");
    // The scheme is set on the outermost column, two levels above the button, and reaches it
    // through the environment.
    EXPECT_EQ(clean->environment.scheme, ColourScheme::dark);
    EXPECT_TRUE(Query(tree).press("🗑  Clean "));
    EXPECT_EQ(panel.cleaned, 1);
    // A label that is not in the tree gives false, the same answer as a disabled button.
    EXPECT_FALSE(Query(tree).press("Missing"));

    panel.busy = true;
    tree = panel.body();
    EXPECT_FALSE(Query(tree).findButton("🗑  Clean ")->enabled());
    EXPECT_FALSE(Query(tree).press("🗑  Clean "));
    // Still 1 from the earlier press: the disabled button's action did not run.
    EXPECT_EQ(panel.cleaned, 1);
}

TEST(Query, DisabledPassesDownAndEnvironmentComesWithTheFind) {
    // The disabled state sits on the row and not on the button, so the button can only get it from
    // its parent. The text beside the row must stay enabled.
    Node tree = column({row({button("Inner", [] {})}).disabled(),
                        text("plain").font(14, Weight::bold).colour({1, 0, 0, 1})});
    EXPECT_FALSE(Query(tree).findButton("Inner")->enabled());
    auto plain = Query(tree).findText("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->environment.font, (Font{14, Weight::bold}));
    EXPECT_EQ(plain->environment.resolvedForeground(), (Colour{1, 0, 0, 1}));
    EXPECT_TRUE(plain->enabled());
}

TEST(Query, TheTextScaleMultipliesEveryStatedSizeBelowItOnce) {
    // The root scale of 1.4 meets each way a size can come about: left at the default, stated,
    // inherited from a column, restated below another stated size, and stated on a node with its
    // own scale.
    Node tree = column({text("default"), text("stated").font(12, Weight::semibold),
                        column({text("inherited"), text("restated").font(20)}).font(10),
                        text("absolute").textScale(1).font(26), text("same node").font(15)})
                    .textScale(1.4);
    Query query(tree);
    struct Case {
        const char* text;
        double size;
    };
    // The inherited size is 10 * 1.4 = 14 and not 19.6, so the scale is applied where the size is
    // stated and not again on the way down. The default size is stated nowhere and stays unscaled.
    // A scale of 1 on the node itself replaces the 1.4, which leaves 26 as it is.
    for (const Case& c :
         {Case{"default", Font{}.size}, Case{"stated", 12 * 1.4}, Case{"inherited", 10 * 1.4},
          Case{"restated", 20 * 1.4}, Case{"absolute", 26}, Case{"same node", 15 * 1.4}}) {
        auto found = query.findText(c.text);
        ASSERT_TRUE(found) << c.text;
        EXPECT_DOUBLE_EQ(found->environment.font.size, c.size) << c.text;
    }
    EXPECT_EQ(query.findText("stated")->environment.font.weight, Weight::semibold);
    // Set on the node that states a size, the scale is already in force.
    Node scaled = text("x").font(10).textScale(1.2);
    // 10 * 1.2 = 12, although font() was called before textScale(): the order of the two calls on
    // one node does not matter.
    EXPECT_DOUBLE_EQ(Query(scaled).findText("x")->environment.font.size, 12);
}

TEST(Query, NamedNodesAndTooltips) {
    Panel panel;
    Node tree = panel.body();
    auto items = Query(tree).findAll([](const Node& n) { return n.modifiers.name == "item"; });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].tooltip(), "about Python");
    // With two nodes of that name, the first in reading order is returned.
    EXPECT_EQ(Query(tree).findNamed("item")->text(), "Node.js");
    // The keyed list gave each item its key.
    EXPECT_EQ(items[0].node->modifiers.key, "Node.js");
}

// A list whose binding records what the user picked.
struct Picked {
    // What the list shows as selected. The binding's setter leaves it alone, so it keeps the value
    // the test gave it even after a row is picked.
    std::optional<int> selection;
    std::vector<std::optional<int>> reported;
    // Both functions hold this, so the object must stay where it is for as long as a tree uses the
    // binding.
    Binding<std::optional<int>> binding() {
        return {[this] { return selection; },
                [this](const std::optional<int>& row) { reported.push_back(row); }};
    }
};

// Gives the first label of each row, which is enough to tell the rows apart and to check their
// order.
std::vector<std::string> rowTexts(const Query& query, std::string_view list = {}) {
    std::vector<std::string> texts;
    for (const Query::Found& row : query.rows(list)) {
        std::vector<std::string> inside = Query(row).texts();
        // A row without any label still adds an entry, so the result has one element per row.
        texts.push_back(inside.empty() ? "" : inside.front());
    }
    return texts;
}

TEST(Query, ListRowsAreTheShownOnesAndTheSelectedRowIsOneOfThem) {
    std::vector<std::string> tools{"Node.js", "Python"};
    // Built once and copied into the case below, where its two items must count as two rows of the
    // list and not as one.
    auto keyed = forEach(
        tools, [](const std::string& s) { return s; },
        [](const std::string& s) { return text(s); });
    struct Case {
        const char* what;
        Node list;
        std::vector<std::string> rows;
        std::optional<int> selected;
    };
    std::vector<Case> cases;
    cases.push_back({"plain rows",
                     selectableList({text("General"), text("Folders")},
                                    Binding<std::optional<int>>::constant(1)),
                     {"General", "Folders"},
                     1});
    // The indices follow the shown rows: All is 0, Node.js is 1 and Python is 2. The hidden row
    // takes no index; if it did, 2 would mean Node.js.
    cases.push_back({"keyed group opened, off row left out",
                     selectableList({text("All"), when(false, text("Hidden")), keyed},
                                    Binding<std::optional<int>>::constant(2)),
                     {"All", "Node.js", "Python"},
                     2});
    // The image and the text lie inside one row node, so they make one row, and the image adds no
    // label.
    cases.push_back({"a row of an image and a label",
                     selectableList({row({image("/x.png"), text("Caches")})},
                                    Binding<std::optional<int>>::constant(std::nullopt)),
                     {"Caches"},
                     std::nullopt});
    // One row leaves 0 as the only valid index, so a selection of 1 names nothing.
    cases.push_back({"a selection past the last row shows none",
                     selectableList({text("Only")}, Binding<std::optional<int>>::constant(1)),
                     {"Only"},
                     std::nullopt});
    cases.push_back({"no list", column({text("General")}), {}, std::nullopt});
    for (const Case& c : cases) {
        // The title stands outside the list and must not turn up among its rows.
        Node tree = column({text("Title"), c.list});
        Query query(tree);
        EXPECT_EQ(rowTexts(query), c.rows) << c.what;
        EXPECT_EQ(query.selectedRow(), c.selected) << c.what;
    }
}

TEST(Query, SelectingARowByLabelGoesThroughTheBindingAsAClickWould) {
    struct Case {
        const char* what;
        std::string label;
        std::optional<int> selected;
        bool listDisabled, rowDisabled;
        // The expected return value, kept apart from the reports because a row that is already
        // selected gives true with nothing reported.
        bool selects;
        std::vector<std::optional<int>> reported;
    };
    // The rows are General at 0, the row with Scanning and Add at 1, and Folders at 2. The
    // button's label therefore selects row 1, the row around it.
    const std::vector<Case> cases{
        {"another row", "Folders", 0, false, false, true, {2}},
        {"the row already selected", "General", 0, false, false, true, {}},
        {"nothing selected before", "General", std::nullopt, false, false, true, {0}},
        {"a button's label inside a row", "Add", 0, false, false, true, {1}},
        {"no such row", "Updates", 0, false, false, false, {}},
        {"a disabled list", "Folders", 0, true, false, false, {}},
        {"a disabled row", "Folders", 0, false, true, false, {}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so reports do not carry over from one to the next.
        Picked picked{c.selected, {}};
        Node tree = selectableList({text("General"), row({text("Scanning"), button("Add", [] {})}),
                                    text("Folders").disabled(c.rowDisabled)},
                                   picked.binding())
                        .disabled(c.listDisabled);
        EXPECT_EQ(Query(tree).selectRow(c.label), c.selects) << c.what;
        EXPECT_EQ(picked.reported, c.reported) << c.what;
    }
    // The label is shown but there is no list around it, so there is nothing to select.
    Node bare = column({text("Folders")});
    EXPECT_FALSE(Query(bare).selectRow("Folders"));
}

TEST(Query, ListsAndSplitViewsByNameAndTheirPanesSearchedApart) {
    // One recorder per list, with different selections, so an answer taken from the wrong list
    // shows up.
    Picked tabs{0, {}}, tools{1, {}};
    int added = 0;
    Node tree = splitView(
        column({text("Quorvel"),
                selectableList({text("General"), text("Folders")}, tabs.binding()).name("tabs")}),
        column({text("Folders"),
                selectableList({text("npm"), text("pip")}, tools.binding()).name("tools"),
                button("Add", [&] { ++added; }).disabled()}));
    Query query(tree);
    EXPECT_EQ(rowTexts(query, "tools"), (std::vector<std::string>{"npm", "pip"}));
    EXPECT_EQ(query.selectedRow("tools"), 1);
    EXPECT_EQ(query.selectedRow(), 0);  // the first list in reading order
    // A name that no list has gives nothing; it does not fall back to the first list.
    EXPECT_FALSE(query.selectedRow("missing"));
    // "Folders" is a row of one list and a heading beside the other.
    EXPECT_FALSE(query.selectRow("Folders", "tools"));
    EXPECT_TRUE(query.selectRow("Folders", "tabs"));
    // Folders is row 1 of the tabs list, whose selection was 0, so the change is reported once.
    EXPECT_EQ(tabs.reported, (std::vector<std::optional<int>>{1}));

    std::optional<Query::Panes> panes = query.panes();
    ASSERT_TRUE(panes);
    EXPECT_THAT(Query(panes->sidebar).texts(),
                testing::ElementsAre("Quorvel", "General", "Folders"));
    // A disabled button's label is still listed, since texts() reports what is seen and not what
    // can be pressed.
    EXPECT_THAT(Query(panes->detail).texts(), testing::ElementsAre("Folders", "npm", "pip", "Add"));
    // The button is in the other pane, so a search that starts at the sidebar must not reach it.
    EXPECT_FALSE(Query(panes->sidebar).findButton("Add"));
    EXPECT_FALSE(Query(panes->detail).press("Add"));
    EXPECT_EQ(added, 0);
    EXPECT_FALSE(Query(column({text("a")})).panes());

    // A disabled split view passes it down into both panes.
    Node off = splitView(button("Back", [] {}), button("Go", [] {})).disabled();
    // The panes point into the tree and not into this temporary Query, so they can be used after
    // it is gone.
    std::optional<Query::Panes> offPanes = Query(off).panes();
    ASSERT_TRUE(offPanes);
    EXPECT_FALSE(Query(offPanes->sidebar).findButton("Back")->enabled());
    EXPECT_FALSE(Query(offPanes->detail).press("Go"));
}

TEST(Node, PaddingBeforeAFrameOrBackgroundIsInsideAndAfterIsAround) {
    // The background splits the two calls: the 4 before it becomes padding, and the 2 after it
    // becomes margin.
    Node tile = text("◇").padding(4).background({0, 0, 0, 1}).padding(2);
    EXPECT_EQ(tile.modifiers.padding, Edges::all(4));
    EXPECT_EQ(tile.modifiers.margin, Edges::all(2));
    // A fixed size draws the same line as a background, so padding given after it counts wholly as
    // margin and the inner padding stays empty.
    Node framed = text("x").size(22, 22).padding(Edges::symmetric(8, 6));
    EXPECT_EQ(framed.modifiers.padding, Edges{});
    EXPECT_EQ(framed.modifiers.margin, (Edges{6, 8, 6, 8}));
}

TEST(Node, SamePropertiesIgnoresChildrenAndActions) {
    // The two actions are separate lambdas, yet the nodes must compare equal; otherwise each
    // rebuilt tree would look changed.
    Node a = button("Go", [] {}).font(12);
    Node b = button("Go", [] {}).font(12);
    EXPECT_TRUE(a.sameProperties(b));
    b.tooltip("tip");
    EXPECT_FALSE(a.sameProperties(b));
    // Children are left out because the reconciler compares them one by one itself.
    EXPECT_TRUE(column({text("a")}).sameProperties(column({text("b")})));
    EXPECT_FALSE(text("a").italic().sameProperties(text("a")));
}

}  // namespace
}  // namespace quorvel::ui
