// How the view layer's flexible parts come out in GTK: stacks with a spacer,
// scroll areas and texts that keep their full height.
#include <gtest/gtest.h>

#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"
#include "desktop/ui/Reconciler.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

class Layout : public quorvel::gtk::WindowTest {
protected:
    GtkWidget* child(GtkWidget* parent, int index) {
        GtkWidget* c = gtk_widget_get_first_child(parent);
        for (int i = 0; i < index && c != nullptr; ++i) {
            c = gtk_widget_get_next_sibling(c);
        }
        return c;
    }
};

TEST_F(Layout, ARowWithASpacerTakesTheWholeWidthOfALeadingColumn) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    auto tree = [](bool spaced) {
        std::vector<Node> parts = {text("Your archives")};
        if (spaced) {
            parts.push_back(spacer());
        }
        parts.push_back(button("Refresh", [] {}));
        return column(Alignment::leading, 0, {row(std::move(parts)), text("below")});
    };
    reconciler.render(tree(true));
    GtkWidget* box = gtk_window_get_child(window);
    GtkWidget* row = child(box, 0);
    EXPECT_TRUE(gtk_widget_get_hexpand(row));
    EXPECT_EQ(gtk_widget_get_halign(row), GTK_ALIGN_FILL);
    EXPECT_EQ(gtk_widget_get_halign(child(box, 1)), GTK_ALIGN_START);

    // Without its spacer the row keeps to its content again, and back.
    reconciler.render(tree(false));
    EXPECT_EQ(child(box, 0), row);
    EXPECT_FALSE(gtk_widget_get_hexpand(row));
    EXPECT_EQ(gtk_widget_get_halign(row), GTK_ALIGN_START);
    reconciler.render(tree(true));
    EXPECT_EQ(gtk_widget_get_halign(row), GTK_ALIGN_FILL);
}

TEST_F(Layout, AScrollAreaFillsAndGivesItsContentTheNaturalHeight) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    reconciler.render(column(
        Alignment::leading, 0,
        {scroll(column({text("a long note").fixedSize(false, true), text("a short line")}))}));
    GtkWidget* scrolled = gtk_widget_get_first_child(gtk_window_get_child(window));
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    EXPECT_EQ(gtk_widget_get_halign(scrolled), GTK_ALIGN_FILL);
    EXPECT_TRUE(gtk_widget_get_vexpand(scrolled));
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    ASSERT_TRUE(GTK_IS_VIEWPORT(viewport));
    EXPECT_EQ(gtk_scrollable_get_vscroll_policy(GTK_SCROLLABLE(viewport)), GTK_SCROLL_NATURAL);
    EXPECT_EQ(gtk_scrollable_get_hscroll_policy(GTK_SCROLLABLE(viewport)), GTK_SCROLL_MINIMUM);

    GtkWidget* content = gtk_viewport_get_child(GTK_VIEWPORT(viewport));
    GtkLabel* note = GTK_LABEL(child(content, 0));
    GtkLabel* line = GTK_LABEL(child(content, 1));
    EXPECT_TRUE(gtk_label_get_wrap(note));
    EXPECT_EQ(gtk_label_get_ellipsize(note), PANGO_ELLIPSIZE_NONE);
    EXPECT_EQ(gtk_label_get_ellipsize(line), PANGO_ELLIPSIZE_END);
}

}  // namespace
}  // namespace quorvel::gtk
