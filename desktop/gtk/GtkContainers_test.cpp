// Generic containers, selectable lists, split views, the first choice that
// fits, hosted widgets and inspection, on real widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/GtkHosted.hpp"
#include "desktop/gtk/GtkMainThreadDrain.hpp"
#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"
#include "desktop/gtk/RootContainer.hpp"
#include "desktop/ui/Containers.hpp"
#include "desktop/ui/Reconciler.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

// Renders view trees into real GTK widgets and checks both the widgets and the calls that come
// back from them. Tests often render again and compare widget pointers with those of the first
// pass, because an update has to keep widgets rather than rebuild them. User input is imitated
// with the GTK call a gesture ends in, such as selecting a row or moving the pane's handle, so it
// takes the same signal path as the program's own changes. Work left to the main-thread queue,
// such as dismantling a hosted widget, runs when a test calls drain.
class Containers : public quorvel::gtk::RenderTest {
protected:
    // Iterates without blocking, so it polls instead of sleeping. It ends only once armed()
    // answers false: work that kept the queue armed would hang the test.
    static void drain() {
        while (GtkMainThreadDrain::shared().armed()) {
            g_main_context_iteration(nullptr, FALSE);
        }
    }
};

TEST_F(Containers, ChildrenSitWhereTheySayAndKeepTheirPlaceWhenReordered) {
    std::map<std::string, GtkWidget*> widgets;
    auto child = [&](const std::string& name, double x, double y) {
        // The inspection callback runs during render, after this lambda has returned, so it keeps
        // its own copy of the name.
        return inspect(text(name).key(name).position(x, y),
                       [&widgets, name](GtkWidget* w) { widgets[name] = w; });
    };
    GtkWidget* fixed = render(container({child("a", 10, 20), child("b", 30.4, 40.6)}));
    ASSERT_TRUE(GTK_IS_FIXED(fixed));
    // (GTK 4.8's gtk_fixed_get_child_position answers 0, 0.)
    auto at = [&](const std::string& name) {
        // No expected position is negative, so a coordinate left unwritten fails the comparison.
        float x = -1, y = -1;
        gsk_transform_to_translate(
            gtk_fixed_get_child_transform(GTK_FIXED(fixed), widgets.at(name)), &x, &y);
        return std::pair{double(x), double(y)};
    };
    EXPECT_EQ(at("a"), (std::pair{10.0, 20.0}));
    // Positions are rounded to the nearest pixel before gtk_fixed_put: 30.4 becomes 30 and 40.6
    // becomes 41.
    EXPECT_EQ(at("b"), (std::pair{30.0, 41.0}));  // whole pixels

    // Swapped, then moved: the position goes to the child now first.
    render(container({child("b", 5, 6), child("a", 10, 20)}));
    // Reordering alone changes just the container's child list. The move to 5, 6 comes from
    // placeAtPosition, which calls gtk_fixed_move when the position differs and returns early when
    // it is equal, as for "a".
    EXPECT_EQ(at("b"), (std::pair{5.0, 6.0}));
    EXPECT_EQ(at("a"), (std::pair{10.0, 20.0}));

    // The extra reference keeps "a" alive once the container drops it; without it the parent check
    // below would read a freed widget.
    GtkWidget* a = GTK_WIDGET(g_object_ref(widgets.at("a")));
    render(container({child("b", 5, 6)}));
    EXPECT_EQ(gtk_widget_get_parent(a), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(widgets.at("b")), fixed);
    g_object_unref(a);
}

TEST_F(Containers, AListGrowsAndShrinksAtItsEndAndTheProgramsSelectionIsNotTheUsers) {
    std::vector<std::optional<int>> reported;
    std::optional<int> selected;
    auto list = [&](int count) {
        std::vector<Node> rows;
        for (int i = 0; i < count; ++i) {
            rows.push_back(text("Row " + std::to_string(i)));
        }
        // The setter also stores the index in selected, as a real view's state would. Otherwise
        // the next render would ask for the old selection and undo the click.
        return selectableList(std::move(rows), {[&] { return selected; },
                                                [&](const std::optional<int>& index) {
                                                    reported.push_back(index);
                                                    selected = index;
                                                }});
    };
    GtkWidget* widget = render(list(3));
    ASSERT_TRUE(GTK_IS_LIST_BOX(widget));
    auto* box = GTK_LIST_BOX(widget);
    EXPECT_TRUE(gtk_widget_has_css_class(widget, "navigation-sidebar"));
    auto rows = [&] {
        std::vector<std::string> texts;
        // GtkListBox wraps each label in a row of its own, so the text is read from the row's
        // child. The loop ends at the first index without a row.
        for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(box, i); ++i) {
            texts.emplace_back(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(row))));
        }
        return texts;
    };
    EXPECT_THAT(rows(), testing::ElementsAre("Row 0", "Row 1", "Row 2"));
    GtkWidget* kept = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(box, 1));
    render(list(5));
    EXPECT_THAT(rows(), testing::ElementsAre("Row 0", "Row 1", "Row 2", "Row 3", "Row 4"));
    EXPECT_EQ(gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(box, 1)), kept);

    auto click = [&](int index) {  // as the user's click selects
        gtk_list_box_select_row(box, gtk_list_box_get_row_at_index(box, index));
    };
    selected = 1;
    render(list(5));
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(box)), 1);
    // The render recorded 1 in cachedSelection before selecting the row, so onRowSelected returns
    // early for index 1 and nothing is reported, neither for the render nor for this click.
    click(1);
    EXPECT_TRUE(reported.empty());
    // Index 2 differs from the recorded 1, so this counts as the user's: the handler records 2,
    // calls onSelect and then afterUserChange.
    click(2);
    EXPECT_THAT(reported, testing::ElementsAre(2));
    EXPECT_EQ(userEvents, 1);

    selected = std::nullopt;
    // Clearing the selection is not reported either, since onRowSelected returns at once on a null
    // row.
    render(list(5));
    EXPECT_EQ(gtk_list_box_get_selected_row(box), nullptr);
    click(2);  // nothing is recorded any more: any click counts
    EXPECT_THAT(reported, testing::ElementsAre(2, 2));

    render(list(2).disabled());
    EXPECT_THAT(rows(), testing::ElementsAre("Row 0", "Row 1"));
    EXPECT_FALSE(gtk_widget_get_sensitive(widget));
}

TEST_F(Containers, AListSelectsTheProgramsRowOnItsFirstRender) {
    int reports = 0;
    // Row 1 gets selected whichever comes first. If the selection is recorded before the rows
    // exist, insertRow selects the row as it arrives; if the rows are there already, refreshList
    // selects it. Both record the index beforehand, hence no report.
    GtkWidget* widget = render(selectableList(
        {text("a"), text("b")},
        {[] { return std::optional<int>(1); }, [&](const std::optional<int>&) { ++reports; }}));
    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(widget));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(gtk_list_box_row_get_index(row), 1);
    EXPECT_EQ(reports, 0);
}

TEST_F(Containers, ASplitViewStartsAt200PixelsAndNeverAsksANegativeWidth) {
    std::vector<double> widths;
    auto split = [&](SidebarBounds bounds) {
        return splitView(text("Sidebar"), text("Content"), bounds,
                         [&](double width) { widths.push_back(width); });
    };
    GtkWidget* pane = nullptr;
    Node tree = inspect(split({120, 5000}), [&](GtkWidget* w) { pane = w; });
    GtkWidget* widget = render(std::move(tree));
    ASSERT_TRUE(GTK_IS_PANED(pane)) << "inspection hands over the pane itself";
    EXPECT_EQ(widget, pane);
    auto* paned = GTK_PANED(pane);
    EXPECT_EQ(gtk_paned_get_position(paned), 200);
    EXPECT_FALSE(gtk_paned_get_shrink_start_child(paned));
    EXPECT_FALSE(gtk_paned_get_shrink_end_child(paned));
    GtkWidget* start = gtk_paned_get_start_child(paned);
    GtkWidget* end = gtk_paned_get_end_child(paned);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rootContainerChild(QUORVEL_ROOT_CONTAINER(start)))),
                 "Sidebar");
    // GTK answers -1 for a size that was not requested, so -2 can only mean that nothing was
    // written.
    int width = -2, height = -2;
    gtk_widget_get_size_request(start, &width, &height);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 0);
    // A maximum wider than the pane's natural width would ask a negative
    // width of the end side.
    gtk_widget_get_size_request(end, &width, &height);
    EXPECT_EQ(width, 0);

    // notify::position is delivered inside this call, so no drain is needed. The list holds 250
    // alone because the starting 200 was set before the handler was connected.
    gtk_paned_set_position(paned, 250);  // as the user's drag
    EXPECT_THAT(widths, testing::ElementsAre(250));

    struct Case {
        int natural;
        double maximum;
        int request;
    };
    // The request is the natural width less the sidebar's maximum, never below 0: 800 - 300 gives
    // 500, while 200 - 300 gives 0. With an infinite maximum the difference is minus infinity,
    // which is turned into 0 before any conversion to int.
    for (const Case& c : std::vector<Case>{
             {800, 300, 500}, {300, 300, 0}, {200, 300, 0}, {500, infinity, 0}, {0, 0, 0}}) {
        SCOPED_TRACE(c.natural);
        EXPECT_EQ(trailingRequest(c.natural, c.maximum), c.request);
    }
}

// The first choice whose least width fits the width given is shown, the
// last when none fits; it asks for the narrowest choice's width and takes
// all the width offered, and its height is the shown choice's.
TEST_F(Containers, TheFirstChoiceThatFitsTheWidthGivenIsTheOneShown) {
    GtkWidget* wide = nullptr;
    GtkWidget* narrow = nullptr;
    auto choices = [&](bool wideFirst) {
        Node w = inspect(rectangle(Colour{}).size(300, 20).key("wide"),
                         [&](GtkWidget* widget) { wide = widget; });
        Node n = inspect(rectangle(Colour{}).size(120, 50).key("narrow"),
                         [&](GtkWidget* widget) { narrow = widget; });
        return wideFirst ? firstThatFits({std::move(w), std::move(n)})
                         : firstThatFits({std::move(n), std::move(w)});
    };
    GtkWidget* fitting = render(choices(true));
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(wide), fitting);
    // Widgets are mapped only inside a mapped window, and the loop below checks the mapped state.
    gtk_window_present(window);
    int minimum = -1, natural = -1;
    gtk_widget_measure(fitting, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr,
                       nullptr);
    EXPECT_EQ(minimum, 120);
    // The natural width is the last choice's, here the narrow one's 120, and not the widest one's
    // 300.
    EXPECT_EQ(natural, 120);
    EXPECT_TRUE(gtk_widget_get_hexpand(fitting));
    struct Case {
        int width;
        bool wideShown;
        int height;
    };
    // The bound is inclusive: 300 still shows the wide choice and 299 does not. At 80 neither
    // fits, so the last one is shown.
    for (const Case& c : {Case{300, true, 20}, Case{299, false, 50}, Case{400, true, 20},
                          Case{120, false, 50}, Case{80, false, 50}}) {
        SCOPED_TRACE(c.width);
        gtk_widget_measure(fitting, GTK_ORIENTATION_VERTICAL, c.width, &minimum, &natural, nullptr,
                           nullptr);
        EXPECT_EQ(minimum, c.height);
        gtk_widget_allocate(fitting, c.width, c.height, -1, nullptr);
        EXPECT_EQ(gtk_widget_get_child_visible(wide), c.wideShown);
        EXPECT_EQ(gtk_widget_get_child_visible(narrow), !c.wideShown);
        EXPECT_EQ(gtk_widget_get_mapped(wide), c.wideShown);
        EXPECT_EQ(gtk_widget_get_mapped(narrow), !c.wideShown);
    }

    // The choices keep their widgets as they change places.
    GtkWidget* const shownWide = wide;
    // Copies, because the inspection callbacks would overwrite wide and narrow if the second
    // render made new widgets, and the comparison would then prove nothing.
    GtkWidget* const shownNarrow = narrow;
    render(choices(false));
    EXPECT_EQ(gtk_widget_get_first_child(fitting), shownNarrow);
    EXPECT_EQ(gtk_widget_get_last_child(fitting), shownWide);
}

// A label the view makes by hand; counts what the host asks of it.
struct Counts {
    int coordinators = 0, made = 0, updates = 0, dismantled = 0;
    // The label's text and the coordinator as dismantling finds them, which shows that both still
    // exist at that point.
    std::string lastText;
};

// A new instance is made for each render while the label and the coordinator stay, so the counts
// live in an object the test owns.
class HandMadeLabel : public GtkWidgetRepresentable<GtkLabel, std::string> {
public:
    HandMadeLabel(Counts& counts, std::string text) : counts_(counts), text_(std::move(text)) {}
    std::shared_ptr<std::string> makeGtkCoordinator() override {
        ++counts_.coordinators;
        return std::make_shared<std::string>("coordinator");
    }
    GtkLabel* makeGtkWidget(const Context& context) override {
        ++counts_.made;
        EXPECT_EQ(*context.coordinator, "coordinator");
        // Made empty, so any text the test sees came from updateGtkWidget.
        return GTK_LABEL(gtk_label_new(""));
    }
    void updateGtkWidget(GtkLabel* label, const Context& context) override {
        ++counts_.updates;
        gtk_label_set_text(label, text_.c_str());
        gtk_widget_set_sensitive(GTK_WIDGET(label), context.environment.enabled);
    }
    void dismantleGtkWidget(GtkLabel* label, std::string* coordinator) override {
        ++counts_.dismantled;
        counts_.lastText = std::string(gtk_label_get_text(label)) + " " + *coordinator;
    }

private:
    Counts& counts_;
    std::string text_;
};

TEST_F(Containers, AHostedWidgetIsMadeOnceUpdatedAfterAndDismantledLaterOnce) {
    Counts counts;
    auto view = [&](const std::string& text, bool enabled) {
        return hosted(std::make_shared<HandMadeLabel>(counts, text)).disabled(!enabled);
    };
    GtkWidget* host = render(view("one", true));
    GtkWidget* label = hostedWidget(host);
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_EQ(gtk_widget_get_parent(label), host);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "one");
    render(view("two", false));
    EXPECT_EQ(hostedWidget(host), label);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "two");
    EXPECT_FALSE(gtk_widget_get_sensitive(label));
    EXPECT_EQ(counts.coordinators, 1);
    EXPECT_EQ(counts.made, 1);
    // The first render both makes and updates the widget, and the second only updates it.
    EXPECT_EQ(counts.updates, 2);

    // Clears what the earlier renders queued, so that the later drain is the one that dismantles.
    drain();
    reconciler->render(column({}));
    EXPECT_EQ(counts.dismantled, 0) << "the host does not wait for the dismantling";
    drain();
    EXPECT_EQ(counts.dismantled, 1);
    EXPECT_EQ(counts.lastText, "two coordinator");
}

TEST_F(Containers, InspectionHandsOverTheWidgetOnceOrOnEveryUpdate) {
    std::vector<GtkWidget*> once, always;
    auto tree = [&](const std::string& label) {
        // The inner inspection uses the default and fires once; the outer one passes true and
        // fires on both renders. Nested, they still hand over the same button.
        Node node = inspect(button(label, [] {}), [&](GtkWidget* w) { once.push_back(w); });
        return inspect(
            std::move(node), [&](GtkWidget* w) { always.push_back(w); }, true);
    };
    GtkWidget* widget = render(tree("A"));
    render(tree("B"));
    ASSERT_TRUE(GTK_IS_BUTTON(widget));
    EXPECT_THAT(once, testing::ElementsAre(widget));
    EXPECT_THAT(always, testing::ElementsAre(widget, widget));
}

TEST_F(Containers, WindowInspectionWaitsUntilTheNodeIsInAnApplicationWindow) {
    GtkApplication* application =
        gtk_application_new("app.quorvel.InspectTest", G_APPLICATION_NON_UNIQUE);
    // GTK accepts application windows only after the application's startup, which registering
    // triggers without running a main loop.
    ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
    GtkWidget* appWindow = gtk_application_window_new(application);
    GtkWidgetFamilies mine;
    GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    std::vector<GtkApplicationWindow*> seen;
    {
        // The inner scope ends the reconciler before the window, and the holder inside it, is
        // destroyed.
        Reconciler outside(mine, holder);
        outside.render(
            inspectWindow(text("x"), [&](GtkApplicationWindow* w) { seen.push_back(w); }));
        EXPECT_TRUE(seen.empty());
        // Putting the holder into the window delivers the waiting callback within this call.
        gtk_window_set_child(GTK_WINDOW(appWindow), holder);
        EXPECT_THAT(seen, testing::ElementsAre(GTK_APPLICATION_WINDOW(appWindow)));
        outside.render(
            inspectWindow(text("y"), [&](GtkApplicationWindow* w) { seen.push_back(w); }));
        EXPECT_EQ(seen.size(), 1u);
    }
    gtk_window_destroy(GTK_WINDOW(appWindow));
    g_object_unref(application);
}

}  // namespace
}  // namespace quorvel::gtk
