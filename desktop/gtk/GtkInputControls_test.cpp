// The input controls and drawings of their own files, on real widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "desktop/ui/Controls.hpp"
#include "desktop/ui/Reconciler.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

using Controls = quorvel::gtk::RenderTest;

// Each later render() goes through the same fixture, and the checks keep using the pointer from
// the first one, so they hold only when the new tree updates the existing widget in place instead
// of building another.
TEST_F(Controls, AToggleButtonAndASliderTakeTheProgramsValueSilentlyAndReportTheUsers) {
    std::vector<bool> toggled;
    // The getter copies the value because the node keeps it after this lambda has returned; the
    // setter refers to the vector, which outlives the renders in this test.
    auto button = [&](bool on) {
        return toggleButton("Pin",
                            {[on] { return on; }, [&](const bool& v) { toggled.push_back(v); }});
    };
    GtkWidget* widget = render(button(false));
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(widget));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget)), "Pin");
    render(button(true));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)));
    EXPECT_TRUE(toggled.empty());
    // GTK emits the toggled signal only on a real change. The render above left the button on, so
    // switching it off counts as one.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), FALSE);  // as a click would
    EXPECT_THAT(toggled, testing::ElementsAre(false));
    // The count is still one after two renders and one outside change, so the program's own
    // updates are not taken for user events.
    EXPECT_EQ(userEvents, 1);

    std::vector<double> moved;
    auto scale = [&](double value, SliderRange range, bool enabled) {
        return slider({[value] { return value; }, [&](const double& v) { moved.push_back(v); }},
                      range)
            .disabled(!enabled);
    };
    // The pointer is taken anew here: a slider is another kind of widget, so the toggle button
    // cannot be reused for it.
    widget = render(scale(2, {0, 10, 1}, true));
    ASSERT_TRUE(GTK_IS_SCALE(widget));
    EXPECT_TRUE(gtk_widget_get_hexpand(widget));
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(widget)), 2);
    EXPECT_EQ(gtk_scale_get_digits(GTK_SCALE(widget)), 1);
    // A narrower range clamps the value without a report.
    render(scale(2, {5, 8, 0}, false));
    EXPECT_FALSE(gtk_widget_get_sensitive(widget));
    EXPECT_EQ(gtk_adjustment_get_lower(gtk_range_get_adjustment(GTK_RANGE(widget))), 5);
    // The binding still gives 2, below the new lower bound of 5. GTK raises the value to 5 on its
    // own, and that correction must not be written back to the program.
    EXPECT_TRUE(moved.empty());
    // Being insensitive stops input events, not calls, so this change still goes through. 7 lies
    // within 5 to 8 and differs from the clamped 5, so the value really changes.
    gtk_range_set_value(GTK_RANGE(widget), 7);
    EXPECT_THAT(moved, testing::ElementsAre(7));
}

TEST_F(Controls, SecureFieldsMaskAndTextEditorsFollowTheirBindings) {
    std::vector<std::string> edits;
    int submitted = 0;
    auto field = [&](const std::string& text) {
        Node node = secureField(
            "Token", {[text] { return text; }, [&](const std::string& t) { edits.push_back(t); }});
        // The submit handler is a field of the node rather than part of the binding, so it is set
        // after the node is built.
        node.submit = [&] { ++submitted; };
        return node;
    };
    GtkWidget* entry = render(field("abc"));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(entry)));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "abc");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "Token");
    EXPECT_TRUE(edits.empty());
    // The position counts characters and is moved past the inserted text by the call; 3 is the end
    // of "abc". The length passed with it counts bytes.
    int position = 3;
    gtk_editable_insert_text(GTK_EDITABLE(entry), "d", 1, &position);
    // The binding receives the whole new text, not the inserted piece, and receives it once for
    // one insertion.
    EXPECT_THAT(edits, testing::ElementsAre("abcd"));
    // GtkEntry emits this signal when Enter is pressed, so no key event has to be made up.
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(submitted, 1);

    // Both controls append to the same vector, so it is emptied before the editor's reports are
    // checked.
    edits.clear();
    auto editor = [&](const std::string& text, bool enabled) {
        return textEditor(
                   {[text] { return text; }, [&](const std::string& t) { edits.push_back(t); }})
            .disabled(!enabled);
    };
    GtkWidget* view = render(editor("one\ntwo", true));
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(view)), GTK_WRAP_WORD_CHAR);
    EXPECT_TRUE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    EXPECT_TRUE(edits.empty());
    // A change to the buffer invalidates its iterators, except the one passed to the insertion,
    // which GTK sets to the end of the new text.
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, "!", 1);
    EXPECT_THAT(edits, testing::ElementsAre("one\ntwo!"));
    render(editor("three", false));
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
    // The buffer's text was replaced by "three" in between, which makes GTK emit change signals;
    // the single old entry shows that they were not reported as an edit.
    EXPECT_THAT(edits, testing::ElementsAre("one\ntwo!"));
    EXPECT_THAT(widgetData(view).cssText, testing::HasSubstr("background: none;"));
}

TEST_F(Controls, APickerKeepsItsListUntilTheOptionsChangeAndReportsEverySelection) {
    // An empty optional stands for no selection, so clearing the picker can be told apart from
    // choosing index 0.
    std::vector<std::optional<int>> reported;
    auto choose = [&](std::vector<std::string> options, std::optional<int> selected) {
        return picker(std::move(options),
                      {[selected] { return selected; },
                       [&](const std::optional<int>& i) { reported.push_back(i); }});
    };
    GtkWidget* widget = render(choose({"a", "b", "c"}, 1));
    ASSERT_TRUE(GTK_IS_DROP_DOWN(widget));
    // The model is borrowed from the drop-down and no reference is taken. It is kept to compare
    // identities after later renders.
    GListModel* model = gtk_drop_down_get_model(GTK_DROP_DOWN(widget));
    EXPECT_EQ(g_list_model_get_n_items(model), 3u);
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(widget)), 1u);
    // The program's selection reaches the handler; the list's reset did not.
    EXPECT_THAT(reported, testing::ElementsAre(1));

    reported.clear();
    // These options are a new vector with equal strings, so the list can stay only if the options
    // are compared by content.
    render(choose({"a", "b", "c"}, 1));
    EXPECT_EQ(gtk_drop_down_get_model(GTK_DROP_DOWN(widget)), model) << "same options, same list";
    EXPECT_TRUE(reported.empty()) << "the selection it already has is not set again";
    render(choose({"a", "b", "c"}, 2));
    EXPECT_THAT(reported, testing::ElementsAre(2));

    reported.clear();
    render(choose({"a", "b", "c", "d"}, std::nullopt));
    EXPECT_NE(gtk_drop_down_get_model(GTK_DROP_DOWN(widget)), model);
    // GTK has no optional index: an empty selection is this special position, which has to come
    // back to the program as nullopt and not as a number.
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(widget)), GTK_INVALID_LIST_POSITION);
    gtk_drop_down_set_selected(GTK_DROP_DOWN(widget), 3);  // the user's choice
    // The first entry comes from the render that cleared the selection, the second from the call
    // above. Index 3 exists only because that render added "d".
    EXPECT_THAT(reported, testing::ElementsAre(std::nullopt, 3));
}

TEST_F(Controls, ProgressBarsSpinnersAndTheirTroughColours) {
    EXPECT_EQ(progressTroughCss(ColourScheme::light),
              "trough {\n    background-color: rgba(61.0,61.0,61.0,0.14901961);\n}");
    EXPECT_EQ(progressTroughCss(ColourScheme::dark),
              "trough {\n    background-color: rgba(90.0,90.0,90.0,1.0);\n}");
    GtkWidget* bar = render(progressBar(0.4));
    ASSERT_TRUE(GTK_IS_PROGRESS_BAR(bar));
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.4);
    // The trough's colour is the stylesheet's rule for the bar's scheme.
    for (ColourScheme scheme : {ColourScheme::dark, ColourScheme::light}) {
        // The dark round comes first, so the light round also proves that the class of the earlier
        // scheme is taken off the same bar; with both left on, two trough rules would match.
        render(progressBar(0.4).colourScheme(scheme));
        const ColourScheme other =
            scheme == ColourScheme::dark ? ColourScheme::light : ColourScheme::dark;
        EXPECT_TRUE(gtk_widget_has_css_class(bar, progressClass(scheme)));
        EXPECT_FALSE(gtk_widget_has_css_class(bar, progressClass(other)));
        // The search covers the selector together with its body, so a right colour under the wrong
        // class does not pass.
        EXPECT_NE(programStylesheetText().find(std::string("progressbar.") + progressClass(scheme) +
                                               " > " + progressTroughCss(scheme)),
                  std::string::npos);
    }
    render(progressBar(std::nullopt));
    // The bar held 0.4 before, so 0 shows that a missing value resets the fraction instead of
    // leaving the old one.
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0);

    GtkWidget* spin = render(spinner());
    ASSERT_TRUE(GTK_IS_SPINNER(spin));
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spin)));
}

// The path's points in device space, as cairo recorded them.
std::vector<std::pair<cairo_path_data_type_t, Point>> recorded(
    const std::vector<PathAction>& actions) {
    // The surface only gives cairo a context to record in; nothing is filled or stroked, so its
    // size does not limit the points.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cairo = cairo_create(surface);
    replayPath(cairo, actions);
    // A cairo error stays in the context and turns later calls into no-ops, so it is checked
    // before the path is read.
    EXPECT_EQ(cairo_status(cairo), CAIRO_STATUS_SUCCESS);
    // cairo hands a copied path back in user space, through the inverse of the current matrix.
    // With the identity set, the points come out in device space, whatever matrix the replay left.
    cairo_identity_matrix(cairo);
    cairo_path_t* path = cairo_copy_path(cairo);
    std::vector<std::pair<cairo_path_data_type_t, Point>> out;
    // An element's length counts its header too: 2 for a move or a line, 4 for a curve. A curve's
    // end is thus three entries after its header, behind its two control points.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& header = path->data[i];
        // The end point of the element (its last point).
        const cairo_path_data_t& last = path->data[i + header.header.length - 1];
        out.push_back({header.header.type, {last.point.x, last.point.y}});
    }
    cairo_path_destroy(path);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return out;
}

PathAction lineTo(double x, double y) {
    PathAction action;
    action.step = PathStep::lineTo;
    action.to = {x, y};
    return action;
}

PathAction transform(std::array<double, 6> matrix) {
    PathAction action;
    action.step = PathStep::transform;
    action.matrix = matrix;
    return action;
}

// cairo applies a matrix to the points added after it, the reverse of what these steps ask, so the
// replay cannot simply pass the steps on in order.
TEST(PathReplay, LinesStartAtTheOriginAndATransformHoldsForTheStepsBeforeIt) {
    using Step = std::pair<cairo_path_data_type_t, Point>;
    // On an empty path cairo would turn the first line into a mere move to (10, 10). The expected
    // move to (0, 0) has to come from the replay.
    EXPECT_THAT(
        recorded({lineTo(10, 10)}),
        testing::ElementsAre(Step{CAIRO_PATH_MOVE_TO, {0, 0}}, Step{CAIRO_PATH_LINE_TO, {10, 10}}));
    // Doubled before the transform step, as given after it.
    EXPECT_THAT(
        recorded({lineTo(5, 5), transform({2, 0, 0, 2, 0, 0}), lineTo(3, 4)}),
        testing::ElementsAre(Step{CAIRO_PATH_MOVE_TO, {0, 0}}, Step{CAIRO_PATH_LINE_TO, {10, 10}},
                             Step{CAIRO_PATH_LINE_TO, {3, 4}}));
    // A matrix without an inverse is left out and the context stays usable.
    EXPECT_THAT(
        recorded({lineTo(5, 5), transform({0, 0, 0, 0, 1, 1})}),
        testing::ElementsAre(Step{CAIRO_PATH_MOVE_TO, {0, 0}}, Step{CAIRO_PATH_LINE_TO, {5, 5}}));
    // cairo has cubic curves only, so a quadratic step is recorded as a curve element. Only its
    // end point is compared, not the control points derived from (3, 3).
    PathAction curve;
    curve.step = PathStep::quadCurve;
    curve.control = {3, 3};
    curve.to = {6, 0};
    const auto steps = recorded({curve});
    // Stops the test here on a wrong count, since the next line indexes the second element; the
    // first is the move to the origin.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1], (Step{CAIRO_PATH_CURVE_TO, {6, 0}}));
}

TEST_F(Controls, PathsDrawInADrawingAreaAndGradientsAreCssBackgrounds) {
    Path shape;
    shape.actions = {lineTo(10, 10)};
    GtkWidget* area = render(path(shape, {1, 0, 0, 1}, {0, 0, 0, 0}));
    EXPECT_TRUE(GTK_IS_DRAWING_AREA(area));

    Gradient gradient;
    // Channels and positions run from 0 to 1 here and are written to CSS as 0 to 255 and as
    // percentages: a channel of 1 becomes 255.0, a position of 1 becomes 100.0%. The angle is left
    // at its default, pi radians, which in CSS points from top to bottom.
    gradient.stops = {{{1, 1, 1, 1}, 0}, {{0, 0, 0, 1}, 1}};
    GtkWidget* box = render(linearGradient(gradient).size(40, 20));
    EXPECT_THAT(widgetData(box).cssText,
                testing::HasSubstr("background: linear-gradient(3.141592653589793rad, "
                                   "rgba(255.0, 255.0, 255.0, 1.0) 0.0%, "
                                   "rgba(0.0, 0.0, 0.0, 1.0) 100.0%)"));
    box = render(radialGradient(gradient));
    EXPECT_THAT(widgetData(box).cssText,
                testing::HasSubstr("background: radial-gradient(circle at 50.0% 50.0%, "));
}

}  // namespace
}  // namespace quorvel::gtk
