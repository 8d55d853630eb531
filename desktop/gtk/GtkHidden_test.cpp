/*
 * Checks how views marked hidden behave on real GTK widgets. One column is rendered shown, hidden
 * and shown again through the same reconciler, and the same widget pointers are examined each
 * time. The hidden node tree is also put to a Query, which works on nodes rather than widgets.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/gtk/GtkWindow_test.hpp"
#include "desktop/ui/Query.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

using HiddenNodes = RenderTest;

// Asks for the height at a width of 300, as wrapping text needs a width before its height is
// known.
int naturalHeight(GtkWidget* widget) {
    int minimum = 0, natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, 300, &minimum, &natural, nullptr, nullptr);
    return natural;
}

// A hidden line keeps the room it takes when shown, so what follows it stays
// in place; it is neither drawn nor reachable, and comes back when shown.
TEST_F(HiddenNodes, KeepTheirRoomButAreNeitherDrawnNorReachable) {
    int clicks = 0;
    Frame narrow{.width = 200};
    auto tree = [&clicks, narrow](bool hidden) {
        return column({text("Selected"),
                       text("Some bytes need review; changed or protected files stay untouched.")
                           .fixedSize(false, true)
                           .hidden(hidden),
                       button("Unselect All", [&clicks] { ++clicks; }).hidden(hidden),
                       text("Below")})
            .frame(narrow);
    };
    reconciler->render(tree(false));
    GtkWidget* box = gtk_window_get_child(window);
    const int shown = naturalHeight(box);
    // The column's children follow the order of the node list: "Selected", the note, the button.
    // The pointers are kept for the later renders, so the reconciler has to reuse these widgets.
    GtkWidget* note = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
    GtkWidget* unselect = gtk_widget_get_next_sibling(note);
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(unselect), 1);

    reconciler->render(tree(true));
    EXPECT_EQ(naturalHeight(box), shown);
    for (GtkWidget* widget : {note, unselect}) {
        EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(widget), 0);
        EXPECT_FALSE(gtk_widget_get_can_target(widget));
        EXPECT_FALSE(gtk_widget_get_can_focus(widget));
    }
    EXPECT_FALSE(gtk_widget_grab_focus(unselect));
    const Node hidden = tree(true);
    Query query(hidden);
    EXPECT_FALSE(query.showsText("Unselect All"));
    // A hidden button can't be pressed through the query either, so clicks is still 0 at the end.
    EXPECT_FALSE(query.press("Unselect All"));
    EXPECT_TRUE(query.showsText("Below"));

    reconciler->render(tree(false));
    EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(unselect), 1);
    EXPECT_TRUE(gtk_widget_get_can_target(unselect));
    EXPECT_TRUE(gtk_widget_get_can_focus(unselect));
    EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace quorvel::gtk
