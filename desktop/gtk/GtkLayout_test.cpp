// How the view layer's flexible parts come out in GTK: stacks with a spacer,
// scroll areas and texts that keep their full height.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"
#include "desktop/ui/Reconciler.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

class Layout : public quorvel::gtk::WindowTest {
protected:
    // Gives null when the parent has fewer children than the index asks for; index 0 is the first
    // child.
    GtkWidget* child(GtkWidget* parent, int index) {
        GtkWidget* c = gtk_widget_get_first_child(parent);
        for (int i = 0; i < index && c != nullptr; ++i) {
            c = gtk_widget_get_next_sibling(c);
        }
        return c;
    }
};

TEST_F(Layout, ARowWithASpacerTakesTheWholeWidthOfALeadingColumn) {
    // Declared before the reconciler, which refers to it, so that it is destroyed after it.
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
    // From here on this name hides the row() builder, so the lambda that calls the builder has to
    // stand above it.
    GtkWidget* row = child(box, 0);
    EXPECT_TRUE(gtk_widget_get_hexpand(row));
    EXPECT_EQ(gtk_widget_get_halign(row), GTK_ALIGN_FILL);
    // The text beside it keeps to the leading edge, so the filling comes from the row's spacer and
    // not from the column.
    EXPECT_EQ(gtk_widget_get_halign(child(box, 1)), GTK_ALIGN_START);

    // Without its spacer the row keeps to its content again, and back.
    reconciler.render(tree(false));
    // The same widget must have been updated; a new row would have the right alignment without
    // showing that the old one is reset.
    EXPECT_EQ(child(box, 0), row);
    EXPECT_FALSE(gtk_widget_get_hexpand(row));
    EXPECT_EQ(gtk_widget_get_halign(row), GTK_ALIGN_START);
    reconciler.render(tree(true));
    EXPECT_EQ(gtk_widget_get_halign(row), GTK_ALIGN_FILL);
}

// Shows the window at 400 by 400 and lets GTK lay out and draw what is
// pending (two frames, five seconds at most).
void layOut(GtkWindow* window) {
    gtk_window_set_default_size(window, 400, 400);
    gtk_window_present(window);
    int painted = 0;
    // A widget has a frame clock only once it is realized, which presenting the window does, so
    // this cannot move further up.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    gulong handler = g_signal_connect_swapped(clock, "after-paint",
                                              G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (painted < 2 && g_get_monotonic_time() < deadline) {
        // An idle clock gives no frames. Asking for a draw in each turn keeps them coming until
        // two were painted.
        gtk_widget_queue_draw(GTK_WIDGET(window));
        g_main_context_iteration(nullptr, TRUE);
    }
    // The handler writes to a local variable and the clock lives on, so it must be gone before
    // this returns.
    g_signal_handler_disconnect(clock, handler);
}

// A stack whose frame fixes its size along its axis keeps that size inside
// a larger parent; its spacer shares out the fixed size, so its last child
// ends at the stack's end. Without the fixed size it takes the room again.
TEST_F(Layout, AStackWithASpacerKeepsTheSizeItsFrameFixes) {
    auto spaced = [](bool vertical) {
        std::vector<Node> parts = {text("top").fixedSize(), spacer(), text("end").fixedSize()};
        return vertical ? column(Alignment::trailing, 0, std::move(parts))
                        : row(VerticalAlignment::center, 0, std::move(parts));
    };
    auto tall = [] { return text("a tall neighbour").fixedSize().frame(Frame{.minHeight = 240}); };
    struct Case {
        const char* name;
        bool vertical;
        std::function<Node(Node)> around;
    };
    const Case cases[] = {
        {"a column beside a taller one in a row", true,
         [&](Node stack) {
             return row(VerticalAlignment::top, 8, {std::move(stack), tall()});
         }},
        {"a column in a column", true,
         [&](Node stack) {
             return column(Alignment::leading, 0, {std::move(stack), tall()});
         }},
        {"a row in a leading column", false,
         [&](Node stack) {
             return column(Alignment::leading, 0, {std::move(stack), tall()});
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The first case uses the fixture's window; each case destroys its window at the end, so
        // the later ones open their own.
        if (window == nullptr) {
            window = GTK_WINDOW(gtk_window_new());
        }
        {
            // These live in an inner block so that the reconciler lets go of its widgets before
            // the window is destroyed.
            GtkWidgetFamilies families;
            Reconciler reconciler(families, window);
            const int fixed = each.vertical ? 80 : 150;
            auto size = [&](GtkWidget* widget) {
                return each.vertical ? gtk_widget_get_height(widget) : gtk_widget_get_width(widget);
            };
            Node stack = spaced(each.vertical);
            // Only one branch runs, so the stack is moved from once. The size is fixed along the
            // stack's own axis: 80 high for a column, 150 wide for a row.
            reconciler.render(each.around(each.vertical ? std::move(stack).height(fixed)
                                                        : std::move(stack).width(fixed)));
            layOut(window);
            GtkWidget* parent = gtk_window_get_child(window);
            GtkWidget* shown = child(parent, 0);
            // Without a parent clearly larger than 80 or 150, a stack that simply filled it could
            // pass for one that kept its size.
            ASSERT_GT(size(parent), 280);
            EXPECT_EQ(size(shown), fixed);
            graphene_rect_t end;
            // The bounds are in the stack's own coordinates, so the last child's far edge can be
            // compared with the fixed size directly: about 80 in a column, with a pixel allowed
            // for rounding.
            ASSERT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_last_child(shown), shown, &end));
            EXPECT_NEAR(
                each.vertical ? end.origin.y + end.size.height : end.origin.x + end.size.width,
                fixed, 1);

            reconciler.render(each.around(spaced(each.vertical)));
            layOut(window);
            // The size request must be lifted from the widget that had it, so the growth checked
            // next counts only if the widget is the same.
            EXPECT_EQ(child(parent, 0), shown);
            EXPECT_GT(size(shown), fixed);
        }
        gtk_window_destroy(window);
        window = nullptr;
    }
}

TEST_F(Layout, AScrollAreaFillsAndGivesItsContentTheNaturalHeight) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    // The note is fixed in height but not in width, so it may wrap to the width it gets; the
    // second text has no such setting and serves as the contrast.
    reconciler.render(column(
        Alignment::leading, 0,
        {scroll(column({text("a long note").fixedSize(false, true), text("a short line")}))}));
    GtkWidget* scrolled = gtk_widget_get_first_child(gtk_window_get_child(window));
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    EXPECT_EQ(gtk_widget_get_halign(scrolled), GTK_ALIGN_FILL);
    EXPECT_TRUE(gtk_widget_get_vexpand(scrolled));
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    ASSERT_TRUE(GTK_IS_VIEWPORT(viewport));
    // With the natural policy the viewport gives its content the full natural height and scrolls
    // the rest. Across, the minimum policy lets the content shrink to the width in sight, so texts
    // wrap or shorten instead.
    EXPECT_EQ(gtk_scrollable_get_vscroll_policy(GTK_SCROLLABLE(viewport)), GTK_SCROLL_NATURAL);
    EXPECT_EQ(gtk_scrollable_get_hscroll_policy(GTK_SCROLLABLE(viewport)), GTK_SCROLL_MINIMUM);

    GtkWidget* content = gtk_viewport_get_child(GTK_VIEWPORT(viewport));
    GtkLabel* note = GTK_LABEL(child(content, 0));
    GtkLabel* line = GTK_LABEL(child(content, 1));
    EXPECT_TRUE(gtk_label_get_wrap(note));
    // A text that keeps its full height must show all its lines, so it wraps and is not cut; the
    // plain one is cut at its end.
    EXPECT_EQ(gtk_label_get_ellipsize(note), PANGO_ELLIPSIZE_NONE);
    EXPECT_EQ(gtk_label_get_ellipsize(line), PANGO_ELLIPSIZE_END);
}

}  // namespace
}  // namespace quorvel::gtk
