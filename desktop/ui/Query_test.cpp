#include "desktop/ui/Query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/ui/View.hpp"

namespace quorvel::ui {
namespace {

// A small window in the vocabulary the main window uses.
class Panel : public View {
public:
    bool busy = false;
    int cleaned = 0;
    std::vector<std::string> items{"Node.js", "Python"};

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
                                             return text(s).name("item").tooltip("about " + s);
                                         })})
                                  .padding(16)),
                       divider(), row({text("Total saved: 0 bytes"), button("View", [] {})})})
            .disabled(false)
            .colourScheme(ColourScheme::dark);
    }
};

TEST(Query, TextsInReadingOrderWithoutOffContent) {
    Panel panel;
    Node tree = panel.body();
    EXPECT_THAT(Query(tree).texts(),
                testing::ElementsAre("SELECTED TO CLEAN", "🗑  Clean ", "Node.js", "Python",
                                     "Total saved: 0 bytes", "View"));
    panel.busy = true;
    tree = panel.body();
    EXPECT_THAT(Query(tree).texts(), testing::Contains("Scanning…"));
    EXPECT_TRUE(Query(tree).showsText("Scanning…"));
    EXPECT_FALSE(Query(tree).showsText("Scanning"));
}

TEST(Query, ButtonsPressOnlyWhenEnabled) {
    Panel panel;
    Node tree = panel.body();
    auto clean = Query(tree).findButton("🗑  Clean ");
    ASSERT_TRUE(clean);
    EXPECT_TRUE(clean->enabled());
    EXPECT_EQ(clean->tooltip(), "Clean the selected items");
    EXPECT_EQ(clean->environment.scheme, ColourScheme::dark);
    EXPECT_TRUE(Query(tree).press("🗑  Clean "));
    EXPECT_EQ(panel.cleaned, 1);
    EXPECT_FALSE(Query(tree).press("Missing"));

    panel.busy = true;
    tree = panel.body();
    EXPECT_FALSE(Query(tree).findButton("🗑  Clean ")->enabled());
    EXPECT_FALSE(Query(tree).press("🗑  Clean "));
    EXPECT_EQ(panel.cleaned, 1);
}

TEST(Query, DisabledPassesDownAndEnvironmentComesWithTheFind) {
    Node tree = column({row({button("Inner", [] {})}).disabled(),
                        text("plain").font(14, Weight::bold).colour({1, 0, 0, 1})});
    EXPECT_FALSE(Query(tree).findButton("Inner")->enabled());
    auto plain = Query(tree).findText("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->environment.font, (Font{14, Weight::bold}));
    EXPECT_EQ(plain->environment.resolvedForeground(), (Colour{1, 0, 0, 1}));
    EXPECT_TRUE(plain->enabled());
}

TEST(Query, NamedNodesAndTooltips) {
    Panel panel;
    Node tree = panel.body();
    auto items = Query(tree).findAll([](const Node& n) { return n.modifiers.name == "item"; });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].tooltip(), "about Python");
    EXPECT_EQ(Query(tree).findNamed("item")->text(), "Node.js");
    // The keyed list gave each item its key.
    EXPECT_EQ(items[0].node->modifiers.key, "Node.js");
}

TEST(Node, PaddingBeforeAFrameOrBackgroundIsInsideAndAfterIsAround) {
    Node tile = text("◇").padding(4).background({0, 0, 0, 1}).padding(2);
    EXPECT_EQ(tile.modifiers.padding, Edges::all(4));
    EXPECT_EQ(tile.modifiers.margin, Edges::all(2));
    Node framed = text("x").size(22, 22).padding(Edges::symmetric(8, 6));
    EXPECT_EQ(framed.modifiers.padding, Edges{});
    EXPECT_EQ(framed.modifiers.margin, (Edges{6, 8, 6, 8}));
}

TEST(Node, SamePropertiesIgnoresChildrenAndActions) {
    Node a = button("Go", [] {}).font(12);
    Node b = button("Go", [] {}).font(12);
    EXPECT_TRUE(a.sameProperties(b));
    b.tooltip("tip");
    EXPECT_FALSE(a.sameProperties(b));
    EXPECT_TRUE(column({text("a")}).sameProperties(column({text("b")})));
    EXPECT_FALSE(text("a").italic().sameProperties(text("a")));
}

}  // namespace
}  // namespace quorvel::ui
