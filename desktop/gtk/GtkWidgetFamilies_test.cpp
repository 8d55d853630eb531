/*
 * Exercises the GTK side of the view tree against real widgets: most tests build a node tree,
 * render it through a Reconciler into a window, and read the result back with GTK's own getters. A
 * second render with the same Reconciler shows what an update does, and widget pointers kept from
 * the first render show whether a widget was reused or replaced. A user's change is imitated by a
 * GTK setter or signal outside a render, when the control's handler is not blocked. Styles are
 * checked through the CSS text and stamps that widgetData keeps for a widget. The label, text size
 * and image tests also call the measuring and decoding functions directly, and two table tests
 * need no window at all.
 */
#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <png.h>
#include <webp/encode.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "desktop/gtk/CustomLabel.hpp"
#include "desktop/gtk/ImageFiles.hpp"
#include "desktop/gtk/MountedView.hpp"
#include "desktop/gtk/PictureView.hpp"
#include "desktop/gtk/TextMeasurement.hpp"
#include "desktop/gtk/Tooltips.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/gtk/WidgetKinds.hpp"
#include "desktop/ui/Field.hpp"
#include "desktop/ui/Reconciler.hpp"
#include "platform/Log.hpp"
#include "platform/rt/MainRunLoop.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

// The `window` the tests render into comes from WindowTest. It is passed as the reconciler's root
// container, so with no setRootChild given the top widget becomes the window's child, which is
// where the tests pick it up.
class RealWidgets : public quorvel::gtk::WindowTest {
protected:
    // Walks the box's sibling list, so the texts come back in GTK's own child order and a wrong
    // move or insert shows as a wrong sequence. A child that is not a label gives "?", which makes
    // the comparison fail readably instead of casting the wrong type.
    std::vector<std::string> childTexts(GtkWidget* box) {
        std::vector<std::string> texts;
        for (GtkWidget* c = gtk_widget_get_first_child(box); c;
             c = gtk_widget_get_next_sibling(c)) {
            texts.push_back(GTK_IS_LABEL(c) ? gtk_label_get_text(GTK_LABEL(c)) : "?");
        }
        return texts;
    }
};

// A default environment except for the scheme. Tests that expect white text,
// rgba(255.0,255.0,255.0,1.0), start their reconciler with it.
Environment dark() {
    Environment environment;
    environment.scheme = ColourScheme::dark;
    return environment;
}

// The second render differs from the first in one string. The box and the label must be the same
// GTK objects afterwards, although the button receives a newly made action on each render.
TEST_F(RealWidgets, AWidgetIsKeptAcrossRendersAndOnlyTheChangedOneIsTouched) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window, dark());
    // Only the middle text depends on the argument; the nested row is there so that an update
    // reaching too far into unchanged subtrees would be counted as well.
    auto tree = [](const std::string& second) {
        return column(Alignment::leading, 8,
                      {text("first"), text(second).font(14, Weight::semibold),
                       row({spacer(), button("Go", [] {})})});
    };
    reconciler.render(tree("before"));
    GtkWidget* box = gtk_window_get_child(window);
    ASSERT_TRUE(GTK_IS_BOX(box));
    EXPECT_EQ(GTK_WIDGET(reconciler.rootWidget()), box);
    // The second child of the column, the one whose text changes. The pointer is kept so that it
    // can be compared after the next render.
    GtkWidget* label = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
    ASSERT_TRUE(isCustomLabel(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "before");
    EXPECT_EQ(gtk_widget_get_halign(label), GTK_ALIGN_START);

    // Counted as a difference, so whatever creating the widgets added to the counter drops out.
    // Exactly 1 means the new label text counted, while the box, the first label, the row and the
    // button with its new action did not.
    std::size_t before = families.touched();
    reconciler.render(tree("after"));
    EXPECT_EQ(families.touched() - before, 1u);
    EXPECT_EQ(gtk_window_get_child(window), box);
    EXPECT_EQ(gtk_widget_get_next_sibling(gtk_widget_get_first_child(box)), label);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "after");
    // A semibold text is written as CSS weight 700, and a medium button further down as 600.
    // Expected values in new tests must follow this mapping, not the usual CSS numbers of 600 and
    // 500.
    EXPECT_THAT(widgetData(label).cssText, testing::HasSubstr("font-weight: 700;"));
}

// forEach gives each child its key as identity, so reordering the keys has to move existing
// widgets rather than write new texts into the old positions.
TEST_F(RealWidgets, KeyedChildrenMoveInsideTheBox) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    auto list = [](std::vector<std::string> keys) {
        return column(Alignment::leading, 0,
                      {forEach(
                          keys, [](auto& k) { return k; }, [](auto& k) { return text(k); })});
    };
    reconciler.render(list({"a", "b", "c"}));
    GtkWidget* box = gtk_window_get_child(window);
    // The widget that shows "c" while it is last. The later comparison needs this pointer, because
    // the texts alone would also match if each label had merely been given another text in place.
    GtkWidget* c = gtk_widget_get_last_child(box);
    // One render with both a move and an insertion: "c" goes from index 2 to the front, "a" and
    // "b" keep their order behind it, and "d" is new at the end.
    reconciler.render(list({"c", "a", "b", "d"}));
    EXPECT_THAT(childTexts(box), testing::ElementsAre("c", "a", "b", "d"));
    EXPECT_EQ(gtk_widget_get_first_child(box), c);
    // Removal and reordering together: "a" and "c" go, and "d", which stood behind "b", must end
    // up before it.
    reconciler.render(list({"d", "b"}));
    EXPECT_THAT(childTexts(box), testing::ElementsAre("d", "b"));
}

// fixedSize takes a flag for each direction, horizontal then vertical. Three texts cover the
// cases: free in both, the label may cut its text with an ellipsis; fixed in height only, it wraps
// and shows everything; fixed in both, it stays on its own lines without wrapping.
TEST_F(RealWidgets, AWrappingTextOfFixedHeightShowsEveryLine) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    reconciler.render(column({text("cut at the end"), text("every line").fixedSize(false, true),
                              text("one line").fixedSize()}));
    GtkWidget* box = gtk_window_get_child(window);
    GtkWidget* cut = gtk_widget_get_first_child(box);
    GtkWidget* full = gtk_widget_get_next_sibling(cut);
    GtkWidget* single = gtk_widget_get_next_sibling(full);
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(cut)), PANGO_ELLIPSIZE_END);
    EXPECT_TRUE(gtk_label_get_wrap(GTK_LABEL(full)));
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(full)), PANGO_ELLIPSIZE_NONE);
    EXPECT_FALSE(gtk_label_get_wrap(GTK_LABEL(single)));
}

// A button's label keeps one line, so the button asks for all its width;
// let wrap, it asks for far less and takes the lines it needs.
TEST_F(RealWidgets, AButtonLabelWrapsOnlyWhenLetWrap) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    const std::string option =
        "Incremental builds of every project in the home folder, kept on disk";
    auto tree = [&](bool wraps) {
        Node shown = button(option, [] {});
        if (wraps) {
            shown.fixedSize(false, true);
        }
        return column({std::move(shown)});
    };
    // Measures with -1, that is without a given height, so the pair is the least width the widget
    // accepts and the width it would like.
    auto widths = [](GtkWidget* widget) {
        int minimum = 0, natural = 0;
        gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr,
                           nullptr);
        return std::pair{minimum, natural};
    };
    reconciler.render(tree(true));
    GtkWidget* shown = gtk_widget_get_first_child(gtk_window_get_child(window));
    GtkLabel* label = GTK_LABEL(gtk_button_get_child(GTK_BUTTON(shown)));
    EXPECT_TRUE(gtk_label_get_wrap(label));
    EXPECT_EQ(gtk_label_get_ellipsize(label), PANGO_ELLIPSIZE_NONE);
    auto [minimum, natural] = widths(shown);
    // More than a check that wrapping shrinks the button: it also makes the next measurement
    // valid. With a natural width of 450 the minimum must be under 150, so 450 / 3 is a width the
    // button can really be given.
    EXPECT_LT(minimum * 3, natural);
    int lines = 0;
    // The same button measured for its height at two widths. At a third of the natural width the
    // label must break into more lines, so the height has to exceed the one at the full natural
    // width.
    gtk_widget_measure(shown, GTK_ORIENTATION_VERTICAL, natural / 3, nullptr, &lines, nullptr,
                       nullptr);
    int line = 0;
    gtk_widget_measure(shown, GTK_ORIENTATION_VERTICAL, natural, nullptr, &line, nullptr, nullptr);
    EXPECT_GT(lines, line);

    // Letting go of the wrapping must update the existing label in the existing button. Without
    // wrapping or an ellipsis there is nothing to give up, so minimum and natural width become
    // equal.
    reconciler.render(tree(false));
    EXPECT_EQ(gtk_button_get_child(GTK_BUTTON(shown)), GTK_WIDGET(label));
    EXPECT_FALSE(gtk_label_get_wrap(label));
    EXPECT_EQ(widths(shown).first, widths(shown).second);
}

// Four renders of one button, each changing one thing: the action, then the italic flag, then the
// disabled state. The style is rebuilt only when the stamp changes, so the steps build on each
// other and their order matters.
TEST_F(RealWidgets, ButtonsGetTheirCssRuleChromeAndNewestAction) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window, dark());
    int clicked = 0;
    // `add` tells the actions apart by what they add to `clicked`, `busy` disables the button, and
    // `italic` changes a font property that is not part of the style stamp.
    auto tree = [&](int add, bool busy, bool italic) {
        return column({button("◷\nHistory", [&clicked, add] { clicked += add; })
                           .font(11, Weight::medium)
                           .italic(italic)
                           .disabled(busy)});
    };
    reconciler.render(tree(1, false, false));
    GtkWidget* button = gtk_widget_get_first_child(gtk_window_get_child(window));
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    // A reference, so that the checks after later renders read the widget's current state. What
    // has to be compared with an earlier state is copied out of it first.
    WidgetData& data = widgetData(button);
    EXPECT_FALSE(gtk_button_get_has_frame(GTK_BUTTON(button)));
    // The stamp joins label, font size, weight, enabled flag and text colour. A property left out
    // of it, such as italic, does not cause a restyle by its own change.
    EXPECT_EQ(data.styleStamp, "◷\nHistory|11.0|medium|true|rgba(255.0,255.0,255.0,1.0)");
    // Matched from the opening brace on, so the test does not depend on the selector in front of
    // it. The medium weight appears as 600, and the border and shadow of the theme are switched
    // off explicitly.
    EXPECT_THAT(data.cssText,
                testing::EndsWith("{ color: rgba(255.0,255.0,255.0,1.0); font-size: 11.0px; "
                                  "font-weight: 600; background: rgba(255.0,255.0,255.0,0.1); "
                                  "border: none; box-shadow: none; }"));
    EXPECT_TRUE(gtk_widget_has_css_class(button, data.cssClass.c_str()));
    ASSERT_TRUE(data.buttonMetrics);
    EXPECT_EQ(data.buttonMetrics->weight, 600);
    GtkWidget* glyph = gtk_button_get_child(GTK_BUTTON(button));
    EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(glyph)), GTK_JUSTIFY_CENTER);
    EXPECT_FALSE(gtk_label_get_wrap(GTK_LABEL(glyph)));

    // A new action alone: the newest runs.
    reconciler.render(tree(10, false, false));
    // Emitting the signal runs the handler at once, as a click would. The sum must be 10: 1 would
    // mean the first action was still connected, and 11 that both were.
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(clicked, 10);

    // Italic only: the stamp matches, so the button keeps its styling.
    const std::string stamp = data.styleStamp;
    const std::string styledClass = data.cssClass;
    reconciler.render(tree(10, false, true));
    EXPECT_EQ(data.styleStamp, stamp);
    EXPECT_EQ(data.cssClass, styledClass);
    EXPECT_THAT(data.cssText, testing::Not(testing::HasSubstr("italic")));

    // Disabled: restyled, with everything the environment holds now.
    reconciler.render(tree(10, true, true));
    EXPECT_FALSE(gtk_widget_get_sensitive(button));
    EXPECT_THAT(data.styleStamp, testing::HasSubstr("|false|"));
    EXPECT_THAT(data.cssText, testing::HasSubstr("font-style: italic;"));
    EXPECT_THAT(data.cssText, testing::HasSubstr("opacity: 0.5;"));
}

// A text's italic flag or design alone leaves its style as it was; its own
// background still follows the node, and a new stamp takes both.
TEST_F(RealWidgets, ATextRestylesForItsStampAndItsBoxButNotForItalicAlone) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window, dark());
    // One flag drives both italic and monospace, because neither is part of a text's stamp. The
    // background is a separate argument, since it belongs to the label's box and is followed
    // independently.
    auto tree = [](const char* content, bool italic, const Colour& background) {
        return column({text(content).italic(italic).monospace(italic).background(background)});
    };
    // Channels run from 0 to 1 and are multiplied by 255 in the CSS: the second colour's 0.3, 0.2
    // and 0.1 become 76.5, 51.0 and 25.5, while alpha stays as it is.
    const Colour first{0.1, 0.2, 0.3, 1}, second{0.3, 0.2, 0.1, 1};
    reconciler.render(tree("note", false, first));
    GtkWidget* label = gtk_widget_get_first_child(gtk_window_get_child(window));
    ASSERT_TRUE(isCustomLabel(label));
    WidgetData& data = widgetData(label);
    const std::string plain = data.cssClass;

    reconciler.render(tree("note", true, first));
    EXPECT_EQ(data.cssClass, plain);

    // Only the background changes here. The new CSS must carry it without picking up the italic
    // flag that has been waiting since the render before.
    reconciler.render(tree("note", true, second));
    EXPECT_THAT(data.cssText, testing::HasSubstr("background: rgba(76.5,51.0,25.5,1.0);"));
    EXPECT_THAT(data.cssText, testing::Not(testing::HasSubstr("italic")));

    // Different content makes a new stamp, so italic, monospace and the background are now all
    // written together.
    reconciler.render(tree("another note", true, second));
    EXPECT_THAT(data.cssText, testing::HasSubstr("font-style: italic;"));
    EXPECT_THAT(data.cssText, testing::HasSubstr("font-family: monospace;"));
    EXPECT_THAT(data.cssText, testing::HasSubstr("background: rgba(76.5,51.0,25.5,1.0);"));
}

TEST_F(RealWidgets, ALabelWithBothSidesRequestedMeasuresExactlyThat) {
    GtkWidget* label = customLabelNew();
    // A new widget has a floating reference. Sinking it makes the test the owner, since this label
    // is never put into a container, and the unref at the end releases it.
    g_object_ref_sink(label);
    gtk_label_set_text(GTK_LABEL(label), "A text long enough to wrap over a few lines here");
    int minimum = 0, natural = 0;

    // With both sides requested the label reports them as they are, even though the text would
    // need more than 18 pixels of height when wrapped to a width of 120. Minimum and natural
    // height are both 18, so no layout can give it more on the label's own wish.
    customLabelSetSizeRequest(label, 120, 18);
    gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    EXPECT_EQ(natural, 120);
    gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, 120, &minimum, &natural, nullptr, nullptr);
    EXPECT_EQ(minimum, 18);
    EXPECT_EQ(natural, 18);

    // One side unset: GTK measures the label as usual, its whole text wider
    // than the requested 120.
    customLabelSetSizeRequest(label, 120, 0);
    gtk_widget_measure(label, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    EXPECT_GT(natural, 120);
    EXPECT_EQ(minimum, 120);
    g_object_unref(label);
}

// The label's own short cuts (widths kept by text, a height that holds the
// text only unwrapped, the search for a width at a height over the heights
// kept of the widths tried) answer what GTK's label answers for the text.
TEST_F(RealWidgets, ALabelMeasuresAsGtksOwnLabel) {
    GtkCssProvider* large = gtk_css_provider_new();
    gtk_css_provider_load_from_data(large, ".large { font-size: 30px; }", -1);
    // The provider applies to the whole display, not just this window, so it has to be removed at
    // the end or its rule would stay for the tests that run after this one.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(large),
                                               GTK_STYLE_PROVIDER_PRIORITY_USER);
    // In the window, so that the style's font reaches them.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(window, box);
    gtk_window_present(window);
    // Gives a label of either type the same parent, text, wrapping and ellipsis, so that a
    // difference in measurement can come only from the label's own code. The sunk reference keeps
    // the label alive after it is removed from the box.
    auto label = [box](GtkWidget* made, const char* text, PangoEllipsizeMode ellipsize) {
        g_object_ref_sink(made);
        gtk_box_append(GTK_BOX(box), made);
        gtk_label_set_text(GTK_LABEL(made), text);
        gtk_label_set_wrap(GTK_LABEL(made), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(made), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_ellipsize(GTK_LABEL(made), ellipsize);
        // With this mode the natural width is that of the text broken only at its own line breaks.
        // Both label types need the same setting, because another mode would give them a different
        // natural width to report.
        gtk_label_set_natural_wrap_mode(GTK_LABEL(made), GTK_NATURAL_WRAP_NONE);
        return made;
    };
    struct Size {
        int minimum = 0, natural = 0;
        bool operator==(const Size&) const = default;
    };
    auto measured = [](GtkWidget* widget, GtkOrientation orientation, int forSize) {
        Size size;
        gtk_widget_measure(widget, orientation, forSize, &size.minimum, &size.natural, nullptr,
                           nullptr);
        return size;
    };
    // The texts differ in what makes measuring hard: a glyph from a fallback font, a hard line
    // break, a long word that has to be broken inside, more words than fit a narrow line, and
    // nothing at all.
    const char* texts[] = {
        "Downloaded npm packages.",
        "🏆  STORAGE HALL OF SHAME",
        "Two paragraphs\nthe second of them longer than the first",
        "✦",
        "Separate uninstall-style cleanup of the reviewed items, in one line",
        "Docker is installed but unavailable: /tmp/tmp.ExKvoiydx0/fakebin/docker "
        "exited with status 1",
        ""};
    for (const char* text : texts) {
        for (PangoEllipsizeMode ellipsize : {PANGO_ELLIPSIZE_NONE, PANGO_ELLIPSIZE_END}) {
            SCOPED_TRACE(std::string(text) + (ellipsize == PANGO_ELLIPSIZE_NONE ? "" : " …"));
            // Three labels per text: GTK's own as the reference, one custom label measured first,
            // and a second custom label that should get the kept answer of the first. In the
            // second pass the reference and the second custom label grow, while the first one
            // keeps the small font.
            GtkWidget* gtks = label(gtk_label_new(nullptr), text, ellipsize);
            GtkWidget* ours = label(customLabelNew(), text, ellipsize);
            GtkWidget* again = label(customLabelNew(), text, ellipsize);
            for (bool larger : {false, true}) {
                if (larger) {
                    // Taken before the class is added, because a change of this height is how the
                    // loop below recognises that the new font has arrived.
                    const int before = measured(gtks, GTK_ORIENTATION_VERTICAL, -1).minimum;
                    gtk_widget_add_css_class(gtks, "large");
                    gtk_widget_add_css_class(again, "large");
                    // The style reaches the labels as the window is laid out.
                    const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
                    // Runs the main loop without blocking, so the deadline of two seconds is
                    // looked at on each turn. If the style does not arrive in time, the comparison
                    // of the two custom labels' heights at the end of the loop body fails instead
                    // of the test hanging.
                    while (measured(gtks, GTK_ORIENTATION_VERTICAL, -1).minimum == before &&
                           g_get_monotonic_time() < deadline) {
                        g_main_context_iteration(nullptr, FALSE);
                    }
                }
                // The custom label whose font matches the reference in this pass: the small one
                // first, the enlarged one afterwards.
                GtkWidget* custom = larger ? again : ours;
                Size wide = measured(gtks, GTK_ORIENTATION_HORIZONTAL, -1);
                EXPECT_EQ(measured(custom, GTK_ORIENTATION_HORIZONTAL, -1), wide);
                // Kept by text, font and all: the second label of the text
                // answers alike, and a larger font is another key.
                EXPECT_EQ(measured(larger ? ours : again, GTK_ORIENTATION_HORIZONTAL, -1),
                          larger ? measured(ours, GTK_ORIENTATION_HORIZONTAL, -1) : wide);
                // Asked for a width at a height, an ellipsizing GtkLabel
                // answers a natural width below its minimum (and warns).
                if (ellipsize != PANGO_ELLIPSIZE_NONE) {
                    continue;
                }
                // The height of the text with no width given, so broken only at its own line
                // breaks. For the text of two paragraphs this is two lines, not one.
                const int line = measured(gtks, GTK_ORIENTATION_VERTICAL, -1).minimum;
                // Heights just below, at and between whole multiples of the text's height, where
                // the narrowest fitting width jumps. With a height of 20 they are 19, 20, 23, 30,
                // 39, 40, 60, 80, 102, 160 and 600, then a fixed 2000.
                for (int height : {line - 1, line, line + 3, line * 3 / 2, line * 2 - 1, line * 2,
                                   line * 3, line * 4, line * 5 + 2, line * 8, line * 30, 2000}) {
                    SCOPED_TRACE(height);
                    EXPECT_EQ(measured(custom, GTK_ORIENTATION_HORIZONTAL, height),
                              measured(gtks, GTK_ORIENTATION_HORIZONTAL, height));
                }
            }
            // Confirms that the larger font really reached the second custom label and not the
            // first. Without this the second pass could agree with GTK while comparing the small
            // font again.
            EXPECT_GT(measured(again, GTK_ORIENTATION_VERTICAL, -1).minimum,
                      measured(ours, GTK_ORIENTATION_VERTICAL, -1).minimum);
            // Removing a label drops the box's reference and the unref drops the test's own, so
            // each round starts with an empty box and earlier labels cannot affect it.
            for (GtkWidget* made : {gtks, ours, again}) {
                gtk_box_remove(GTK_BOX(box), made);
                g_object_unref(made);
            }
        }
    }
    gtk_style_context_remove_provider_for_display(gdk_display_get_default(),
                                                  GTK_STYLE_PROVIDER(large));
    g_object_unref(large);
}

TEST_F(RealWidgets, ControlsReconcileAgainstTheWidgetWithTheirHandlerBlocked) {
    std::vector<bool> toggles;
    int userEvents = 0;
    GtkWidgetFamilies families([&] { ++userEvents; });
    Reconciler reconciler(families, window);
    bool value = false;
    // The getter reads `value`, but the setter only records what it was given. The program
    // therefore never takes a user's change, which is what the last render needs to have something
    // to push back.
    auto tree = [&] {
        return column({checkbox(
            "", {[&] { return value; }, [&](const bool& on) { toggles.push_back(on); }})});
    };
    reconciler.render(tree());
    GtkWidget* check = gtk_widget_get_first_child(gtk_window_get_child(window));
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(check));

    value = true;  // the program sets it: no callback
    reconciler.render(tree());
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(check)));
    EXPECT_TRUE(toggles.empty());

    // The user unchecks it; the program does not take the value, so the next
    // render pushes it back, again without a callback.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), FALSE);
    EXPECT_THAT(toggles, testing::ElementsAre(false));
    EXPECT_EQ(userEvents, 1);
    reconciler.render(tree());
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(check)));
    // Still one entry: pushing the value back changed the widget, yet it must not come back
    // through the binding as if the user had checked the box again.
    EXPECT_EQ(toggles.size(), 1u);
}

TEST_F(RealWidgets, TextSizesAreMemoisedPerKey) {
    GtkWidget* label = customLabelNew();
    g_object_ref_sink(label);
    Environment environment;
    // The counter belongs to the measuring code and keeps growing across tests, so only its
    // difference means something. Two calls with the same key must add 1: the second is answered
    // from the memo.
    std::size_t before = pangoMeasureCount();
    PixelSize first = measureText(label, "memo text 1", 200, std::nullopt, environment);
    environment.font.italic = true;  // not part of the key
    PixelSize second = measureText(label, "memo text 1", 200, std::nullopt, environment);
    EXPECT_EQ(first, second);
    EXPECT_EQ(pangoMeasureCount() - before, 1u);
    EXPECT_GT(first.width, 2);

    // A line limit of 2 that does not reserve room cuts five lines to two.
    PixelSize one = measureText(label, "a", std::nullopt, std::nullopt, Environment{});
    // A separate label to measure with, passed as the last argument, so the limited texts do not
    // have to be set on `label` itself. Sinking its floating reference makes the test its owner.
    GtkWidget* measuring = GTK_WIDGET(g_object_ref_sink(customLabelNew()));
    Environment two, twoReserved;
    // The flag beside the limit says whether room is kept for lines the text does not have.
    // Without it five lines are cut to two; with it the single "b" is raised to two. Both heights
    // must therefore be equal and above that of one line.
    two.lineLimit = LineLimit{2, false};
    twoReserved.lineLimit = LineLimit{2, true};
    PixelSize five =
        measureText(label, "1\n2\n3\n4\n5", std::nullopt, std::nullopt, two, measuring);
    PixelSize reserved =
        measureText(label, "b", std::nullopt, std::nullopt, twoReserved, measuring);
    // The measuring label was styled for the text's environment, empty.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(measuring)), "");
    EXPECT_THAT(widgetData(measuring).cssText, testing::HasSubstr("font-size: 13.0px;"));
    g_object_unref(measuring);
    EXPECT_EQ(five.height, reserved.height);
    EXPECT_GT(reserved.height, one.height);

    std::vector<std::string> lines;
    // Log lines are collected in a local vector, so the previous sink has to be put back before
    // `lines` goes out of scope.
    log::Sink previous =
        log::setSink([&](log::Level, std::string_view line) { lines.emplace_back(line); });
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref_sink(box);
    // Twice with the same arguments on purpose: the message must appear both times, so a widget of
    // the wrong type is neither answered silently from the memo nor reported just once.
    measureText(box, "x", std::nullopt, std::nullopt, Environment{});
    measureText(box, "x", std::nullopt, std::nullopt, Environment{});
    log::setSink(previous);
    EXPECT_THAT(lines,
                testing::ElementsAre("measureText called with unexpected widget type GtkBox",
                                     "measureText called with unexpected widget type GtkBox"));
    g_object_unref(box);
    g_object_unref(label);
}

TEST_F(RealWidgets, NaturalSizes) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window, dark());
    reconciler.render(column({button("🗑  Clean 2 GB", [] {}).font(14, Weight::semibold),
                              text("plain").size(30, 20)}));
    GtkWidget* button = gtk_widget_get_first_child(gtk_window_get_child(window));
    PixelSize size = naturalSize(button);
    // Measures the button's label text on its own with the same font, so the button's padding can
    // be checked without fixed pixel sizes that depend on the installed fonts.
    GtkWidget* probe = customLabelNew();
    g_object_ref_sink(probe);
    Environment font;
    font.font = {14, Weight::semibold};
    PixelSize text = measureText(probe, "🗑  Clean 2 GB", std::nullopt, std::nullopt, font);
    // The button adds 40 to the text's width and 20 to its height: a text of 90 by 18 gives a
    // button of 130 by 38.
    EXPECT_EQ(size.width, text.width + 40);
    EXPECT_EQ(size.height, text.height + 20);
    g_object_unref(probe);

    GtkWidget* label = gtk_widget_get_next_sibling(button);
    // Called for its effect, not its result: asking for the natural size must leave the requested
    // 30 by 20 in place on the widget.
    naturalSize(label);
    int width = 0, height = 0;
    gtk_widget_get_size_request(label, &width, &height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
}

TEST_F(RealWidgets, LayersScrollAndRectangles) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    // `when` makes the badge a child that comes and goes, so the second render checks that an
    // overlay both drops the layer and stops reserving room for it.
    auto tree = [](bool badge) {
        return scroll(layers(Alignment::trailing, VerticalAlignment::top,
                             {rectangle(Colour{1, 1, 1, 0.28}).size(1, 22),
                              when(badge, text("a badge\nof lines").fixedSize())}));
    };
    reconciler.render(tree(true));
    GtkWidget* scrolled = gtk_window_get_child(window);
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    GtkPolicyType horizontal, vertical;
    // No axes are passed to scroll, so this is its default: vertical scrolling, with the width
    // held to what the area has.
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &horizontal, &vertical);
    EXPECT_EQ(horizontal, GTK_POLICY_NEVER);
    EXPECT_EQ(vertical, GTK_POLICY_AUTOMATIC);
    GtkWidget* overlay = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    // GtkScrolledWindow wraps a child that cannot scroll by itself in a GtkViewport, so the layers
    // sit one level deeper than the tree suggests.
    if (GTK_IS_VIEWPORT(overlay)) {
        overlay = gtk_viewport_get_child(GTK_VIEWPORT(overlay));
    }
    ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
    // The first layer is the overlay's main child and the following ones are laid over it, which
    // is why the badge is found as the overlay's last child.
    GtkWidget* fill = gtk_overlay_get_child(GTK_OVERLAY(overlay));
    EXPECT_THAT(widgetData(fill).cssText,
                testing::HasSubstr("background: rgba(255.0,255.0,255.0,0.28);"));
    GtkWidget* badge = gtk_widget_get_last_child(overlay);
    ASSERT_TRUE(isCustomLabel(badge));
    EXPECT_EQ(gtk_widget_get_halign(badge), GTK_ALIGN_END);
    // The layers take the room of the largest, here the badge above the fill.
    auto height = [](GtkWidget* widget) {
        int natural = 0;
        gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr,
                           nullptr);
        return natural;
    };
    EXPECT_GT(height(badge), 22);
    EXPECT_EQ(height(overlay), height(badge));
    // Without the badge the rectangle's 22 is the largest height left, and the rectangle must be
    // the same widget as before.
    reconciler.render(tree(false));
    EXPECT_EQ(height(overlay), 22);
    EXPECT_EQ(gtk_widget_get_last_child(overlay), fill);
}

// Walks the kinds by number, so a kind added without a row, or a row put in another kind's place,
// fails here with the kind's name. The function pointers are checked because a missing one would
// otherwise show up only when such a node is rendered.
TEST(WidgetKinds, EveryKindHasARowOfItsOwnThatMakesAndUpdatesItsWidget) {
    for (std::size_t i = 0; i < kindCount; ++i) {
        const auto kind = static_cast<Kind>(i);
        const KindRow& row = kindRow(kind);
        EXPECT_EQ(row.kind, kind) << kindName(kind);
        EXPECT_NE(row.create, nullptr) << kindName(kind);
        EXPECT_NE(row.update, nullptr) << kindName(kind);
        // A kind with live parts has something to refresh, and a stack its slots.
        EXPECT_EQ(row.refresh != nullptr, hasLiveParts(kind)) << kindName(kind);
        EXPECT_TRUE(row.stacking == Stacking::none || row.children != nullptr) << kindName(kind);
    }
}

// Axes are flags that can be combined, so `both` and the union of the two single axes must give
// the same policies.
TEST(ScrollPolicies, AutomaticAlongEachAxisTheAreaScrollsInAndNeverElsewhere) {
    const struct {
        Axis axes;
        ScrollPolicies policies;
    } cases[] = {
        {Axis::none, {GTK_POLICY_NEVER, GTK_POLICY_NEVER}},
        {Axis::horizontal, {GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER}},
        {Axis::vertical, {GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC}},
        {Axis::both, {GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC}},
        {Axis::horizontal | Axis::vertical, {GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scrollPolicies(c.axes), c.policies) << static_cast<unsigned>(c.axes);
    }
}

TEST_F(RealWidgets, AScrollAreaWithoutAxesClipsAndScrollsAgainWhenGivenThem) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    auto tree = [](Axis axes) { return scroll(text("a long line that may not fit"), axes); };
    reconciler.render(tree(Axis::none));
    auto* scrolled = GTK_SCROLLED_WINDOW(gtk_window_get_child(window));
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    auto policies = [&] {
        ScrollPolicies shown{};
        gtk_scrolled_window_get_policy(scrolled, &shown.horizontal, &shown.vertical);
        return shown;
    };
    EXPECT_EQ(policies(), (ScrollPolicies{GTK_POLICY_NEVER, GTK_POLICY_NEVER}));
    GtkWidget* viewport = gtk_scrolled_window_get_child(scrolled);
    ASSERT_TRUE(GTK_IS_VIEWPORT(viewport));
    // With the minimum policy the viewport goes by the content's least width, so a text that can
    // shrink is cut to the area. With the natural policy, checked after the next render, the
    // content takes its full width and the area scrolls over it.
    EXPECT_EQ(gtk_scrollable_get_hscroll_policy(GTK_SCROLLABLE(viewport)), GTK_SCROLL_MINIMUM);

    // The same widget takes the new axes, and its content its width along them.
    reconciler.render(tree(Axis::both));
    EXPECT_EQ(GTK_SCROLLED_WINDOW(gtk_window_get_child(window)), scrolled);
    EXPECT_EQ(policies(), (ScrollPolicies{GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC}));
    EXPECT_EQ(gtk_scrollable_get_hscroll_policy(GTK_SCROLLABLE(viewport)), GTK_SCROLL_NATURAL);
}

TEST_F(RealWidgets, AMountedViewRendersAfterAUserChangeAndPushesBackARefusedValue) {
    rt::MainRunLoop loop;
    // A pointer because of a cycle: the field needs the host, and the host's render function reads
    // the field. It is filled after the host is constructed and has to be set before the first
    // render, which dereferences it.
    std::unique_ptr<Field<bool>> accepted;
    bool locked = true;  // the program refuses changes while locked
    Host host(loop, [&] {
        return column({checkbox("Agree", {[&] { return accepted->get(); },
                                          [&](const bool& on) {
                                              if (!locked) {
                                                  accepted->set(on);
                                              }
                                          }}),
                       text(accepted->get() ? "yes" : "no")});
    });
    accepted = std::make_unique<Field<bool>>(host, false);
    MountedView view(host, GTK_WIDGET(window));
    host.render();
    GtkWidget* box = gtk_window_get_child(window);
    GtkWidget* check = gtk_widget_get_first_child(box);
    GtkWidget* label = gtk_widget_get_next_sibling(check);
    // The text colour is written on the label itself and not on the surrounding box, whose CSS
    // holds no colour at all.
    EXPECT_EQ(widgetData(box).cssText.find("rgba"), std::string::npos);
    EXPECT_THAT(widgetData(label).cssText,
                testing::HasSubstr("color: rgba(255.0,255.0,255.0,1.0)"));

    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);  // as a click would
    // The change only schedules a render. It runs from the loop, so the widget still shows the
    // user's value until the passes below have been made.
    EXPECT_TRUE(host.renderPending());
    // Runs passes until one finds nothing more to do, so a render that schedules further work is
    // finished too before the checks.
    while (loop.runOnePass() > 0) {
    }
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(check)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "no");

    locked = false;
    // The same change with the lock open: now the setter stores it, and the render that follows
    // changes the text from "no" to "yes" while the check button stays the same widget.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
    while (loop.runOnePass() > 0) {
    }
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(check)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "yes");
    EXPECT_EQ(gtk_widget_get_first_child(gtk_window_get_child(window)), check);
}

TEST_F(RealWidgets, SwitchesAndTextFieldsReportOnlyTheUsersChanges) {
    std::vector<bool> flips;
    std::vector<std::string> edits;
    int submits = 0, userEvents = 0;
    GtkWidgetFamilies families([&] { ++userEvents; });
    Reconciler reconciler(families, window, dark());
    bool on = false;
    std::string name = "cache";
    // Both setters only record, so the lists hold exactly what the widgets reported. The toggle
    // becomes a row with its label first and the switch last, and disabling it applies to the
    // whole row.
    auto tree = [&](bool busy) {
        return column(
            {toggle("Clean automatically",
                    {[&] { return on; }, [&](const bool& value) { flips.push_back(value); }})
                 .disabled(busy),
             textField("Folder name", {[&] { return name; },
                                       [&](const std::string& text) { edits.push_back(text); }})
                 .onSubmit([&] { ++submits; })});
    };
    reconciler.render(tree(false));
    GtkWidget* row = gtk_widget_get_first_child(gtk_window_get_child(window));
    GtkWidget* label = gtk_widget_get_first_child(row);
    GtkWidget* control = gtk_widget_get_last_child(row);
    ASSERT_TRUE(GTK_IS_SWITCH(control));
    ASSERT_TRUE(isCustomLabel(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Clean automatically");
    EXPECT_THAT(widgetData(label).cssText,
                testing::HasSubstr("color: rgba(255.0,255.0,255.0,1.0)"));
    GtkWidget* entry = gtk_widget_get_next_sibling(row);
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "cache");
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "Folder name");

    // The program's values: no callbacks.
    on = true;
    name = "build";
    reconciler.render(tree(false));
    EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(control)));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "build");
    EXPECT_TRUE(flips.empty());
    EXPECT_TRUE(edits.empty());

    // The user's: one callback each, with the whole new text.
    gtk_switch_set_active(GTK_SWITCH(control), FALSE);
    EXPECT_THAT(flips, testing::ElementsAre(false));
    int end = -1;
    // A position of -1 inserts at the end. The binding must receive the complete text "builds",
    // not just the inserted "s".
    gtk_editable_insert_text(GTK_EDITABLE(entry), "s", 1, &end);
    EXPECT_THAT(edits, testing::ElementsAre("builds"));
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(submits, 1);
    // One each for the switch, the edit and the submit. The render that set "build" and turned the
    // switch on adds nothing.
    EXPECT_EQ(userEvents, 3);

    reconciler.render(tree(true));
    EXPECT_FALSE(gtk_widget_get_sensitive(row));
    EXPECT_EQ(gtk_widget_get_first_child(gtk_window_get_child(window)), row);
}

// A small picture file: PNG through libpng, WebP through libwebp.
std::string writePicture(const std::string& path, int width, int height, bool webp,
                         std::uint8_t red) {
    // Four bytes per pixel in RGBA order. The pixels are opaque, so the premultiplied form in
    // which textures are downloaded leaves the colour values unchanged.
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = 40;
        rgba[i + 2] = 200;
        rgba[i + 3] = 255;
    }
    if (webp) {
        std::uint8_t* out = nullptr;
        // Lossless, because the test compares an exact red value after decoding. The encoder
        // allocates the output buffer itself, so it has to be released with WebPFree.
        std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(out), long(size));
        WebPFree(out);
    } else {
        png_image image;
        // libpng's simplified interface expects a cleared structure with the version set before
        // anything else. The row stride of 0 in the write call lets it work out tightly packed
        // rows.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
    }
    return path;
}

// Reads back what the picture shows, four bytes per pixel without gaps between rows. An empty
// result means that it has no texture.
std::vector<std::uint8_t> shownPixels(GtkWidget* picture) {
    GdkTexture* texture = pictureViewTexture(picture);
    if (texture == nullptr) {
        return {};
    }
    int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4);
    gdk_texture_download(texture, bytes.data(), std::size_t(width) * 4);
    return bytes;
}

TEST_F(RealWidgets, ImagesFromPngAndWebpFilesAreUpdatedInPlace) {
    // A writable array and not a string literal, since mkdtemp replaces the six X's in place with
    // the name it chose.
    char folder[] = "/tmp/quorvel-images-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    std::string png = writePicture(dir + "/tool.png", 4, 3, false, 250);
    std::string webp = writePicture(dir + "/tool.webp", 6, 2, true, 10);
    std::string damaged = dir + "/damaged.png";
    // Starts with a correct PNG signature and goes wrong after it, so recognising the format
    // succeeds and the decoding itself has to fail.
    std::ofstream(damaged) << "\x89PNG\r\n\x1a\nnot really";

    GtkWidgetFamilies families;
    Reconciler reconciler(families, window, dark());
    auto tree = [](const std::string& path, double radius) {
        return column({image(path).size(32, 32).cornerRadius(radius)});
    };
    reconciler.render(tree(png, 0));
    GtkWidget* picture = gtk_widget_get_first_child(gtk_window_get_child(window));
    ASSERT_TRUE(isPictureView(picture));
    // Exactly its frame, however much room the column offers.
    int minimum = 0, natural = 0;
    // Measured for a given size of 400, where a picture following its proportions would ask for
    // much more than the 32 of its frame.
    gtk_widget_measure(picture, GTK_ORIENTATION_HORIZONTAL, 400, &minimum, &natural, nullptr,
                       nullptr);
    EXPECT_EQ(natural, 32);
    gtk_widget_measure(picture, GTK_ORIENTATION_VERTICAL, 400, &minimum, &natural, nullptr,
                       nullptr);
    EXPECT_EQ(natural, 32);
    std::vector<std::uint8_t> pixels = shownPixels(picture);
    ASSERT_EQ(pixels.size(), 4u * 3u * 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4)),
              (std::vector<std::uint8_t>{200, 40, 250, 255}));  // downloads as BGRA

    // The same file again: the picture keeps its texture; corners clip.
    GdkTexture* first = pictureViewTexture(picture);
    // Only the radius changes. The same texture pointer shows that the file was not loaded into a
    // new one.
    reconciler.render(tree(png, 8));
    EXPECT_EQ(pictureViewTexture(picture), first);
    EXPECT_EQ(gtk_widget_get_overflow(picture), GTK_OVERFLOW_HIDDEN);
    EXPECT_THAT(widgetData(picture).cssText, testing::HasSubstr("border-radius: 8.0px;"));

    // Another file: the same widget shows it.
    reconciler.render(tree(webp, 8));
    EXPECT_EQ(gtk_widget_get_first_child(gtk_window_get_child(window)), picture);
    pixels = shownPixels(picture);
    ASSERT_EQ(pixels.size(), 6u * 2u * 4u);
    // The third byte of a downloaded pixel is red. The WebP file was written with 10 and the PNG
    // with 250, so this also proves which file is shown.
    EXPECT_EQ(pixels[2], 10);

    // A file that does not decode shows nothing.
    reconciler.render(tree(damaged, 8));
    EXPECT_EQ(pictureViewTexture(picture), nullptr);
    EXPECT_EQ(decodeImageFile(dir + "/missing.png"), nullptr);
    EXPECT_EQ(decodeImageFile(dir), nullptr);  // a folder

    // Or its fallback, when it has one: for a damaged, a refused (too
    // large) or a missing file alike; a file that decodes shows as before.
    const std::string refused = writePicture(dir + "/huge.png", 3000, 1, false, 5);
    // The files without a usable picture come first and the good PNG last, so the place changes
    // from picture to label at the start and back to a picture at the end. The widget is looked up
    // again each round because its type can change.
    for (const std::string& path : {damaged, refused, dir + "/missing.png", png}) {
        SCOPED_TRACE(path);
        reconciler.render(column({image(path, text("G").size(26, 26)).size(22, 22)}));
        GtkWidget* shown = gtk_widget_get_first_child(gtk_window_get_child(window));
        if (path == png) {
            ASSERT_TRUE(isPictureView(shown));
            EXPECT_EQ(shownPixels(shown).size(), 4u * 3u * 4u);
            // The picture must hold nothing of the fallback, such as a label left inside it.
            EXPECT_EQ(gtk_widget_get_first_child(shown), nullptr);
        } else {
            ASSERT_TRUE(GTK_IS_LABEL(shown));
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shown)), "G");
        }
    }
    reconciler.render(tree(png, 0));
    // Fetched again, since the pointer from before the fallback checks belongs to a widget that
    // has been replaced.
    picture = gtk_widget_get_first_child(gtk_window_get_child(window));

    // Pixels decoded elsewhere (off the main thread) show as given.
    auto decoded = decodeImageFile(webp);
    reconciler.render(column({image(decoded).height(10)}));
    EXPECT_EQ(shownPixels(picture).size(), 6u * 2u * 4u);
    // Without a width, in proportion to the height asked for.
    gtk_widget_measure(picture, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr,
                       nullptr);
    // The image is 6 by 2 and the height asked for is 10, so the width is 10 * 6 / 2 = 30.
    EXPECT_EQ(natural, 30);
    std::filesystem::remove_all(dir);
}

TEST_F(RealWidgets, AdaptiveColoursTooltipsAndLineLimits) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    // One tree whose scheme, tooltip, line limit and way of shortening can each be changed by a
    // later render. The scheme is set on the root node, so it has to reach the children through
    // the environment.
    auto tree = [](ColourScheme scheme, const std::string& tip, int lines,
                   Truncation truncation = Truncation::tail) {
        return column({rectangle(SystemColour::blue).size(10, 10),
                       text("A long description that wraps").colour(SystemColour::red),
                       checkbox("Node.js", Binding<bool>::constant(true)).tooltip(tip),
                       text("Shortened").lineLimit(lines).truncationMode(truncation),
                       text("Two lines kept").lineLimit(2, true)})
            .colourScheme(scheme);
    };
    reconciler.render(tree(ColourScheme::light, "Partially selected", 1));
    GtkWidget* box = gtk_window_get_child(window);
    GtkWidget* fill = gtk_widget_get_first_child(box);
    GtkWidget* label = gtk_widget_get_next_sibling(fill);
    GtkWidget* check = gtk_widget_get_next_sibling(label);
    GtkWidget* shortened = gtk_widget_get_next_sibling(check);
    GtkWidget* reserved = gtk_widget_get_next_sibling(shortened);
    // A system colour is resolved for the scheme in force when the widget is styled. The dark
    // render at the end must give the same nodes other values, though nothing in their own
    // description changed.
    EXPECT_THAT(widgetData(fill).cssText,
                testing::HasSubstr("background: " + cssColour(Colour{0.208, 0.518, 0.894, 1})));
    EXPECT_THAT(widgetData(label).cssText,
                testing::HasSubstr("color: " + cssColour(Colour{0.878, 0.106, 0.141, 1})));
    // On the check button itself, where the walker looks for it, and handed
    // to GTK only when it asks.
    EXPECT_STREQ(tooltipText(check), "Partially selected");
    EXPECT_TRUE(gtk_widget_get_has_tooltip(check));
    EXPECT_EQ(gtk_widget_get_tooltip_text(check), nullptr);
    // A limit of one line switches wrapping off and leaves the shortening to the ellipsis. With a
    // limit of 3, further down, the label wraps again.
    EXPECT_EQ(gtk_label_get_lines(GTK_LABEL(shortened)), 1);
    EXPECT_FALSE(gtk_label_get_wrap(GTK_LABEL(shortened)));
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(shortened)), PANGO_ELLIPSIZE_END);
    int width = 0, height = 0;
    // The text fits on one line, but its limit of 2 reserves the room. That shows as a requested
    // height greater than the measured height of a single line.
    gtk_widget_get_size_request(reserved, &width, &height);
    Environment probe;
    PixelSize oneLine = measureText(reserved, "a", std::nullopt, std::nullopt, probe);
    EXPECT_GT(height, oneLine.height);

    // Shortened in the middle instead, once it says so.
    reconciler.render(tree(ColourScheme::light, "Partially selected", 1, Truncation::middle));
    EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(shortened)), PANGO_ELLIPSIZE_MIDDLE);
    EXPECT_FALSE(gtk_label_get_wrap(GTK_LABEL(shortened)));

    // Changes three things at once: the dark scheme restyles the colours, the empty string takes
    // the tooltip off the check button entirely, and the higher limit lets the shortened text
    // wrap.
    reconciler.render(tree(ColourScheme::dark, "", 3));
    EXPECT_THAT(widgetData(fill).cssText,
                testing::HasSubstr("background: " + cssColour(Colour{0.384, 0.627, 0.918, 1})));
    EXPECT_THAT(widgetData(label).cssText,
                testing::HasSubstr("color: " + cssColour(Colour{0.929, 0.2, 0.231, 1})));
    EXPECT_EQ(tooltipText(check), nullptr);
    EXPECT_FALSE(gtk_widget_get_has_tooltip(check));
    EXPECT_EQ(gtk_label_get_lines(GTK_LABEL(shortened)), 3);
    EXPECT_TRUE(gtk_label_get_wrap(GTK_LABEL(shortened)));
}

}  // namespace
}  // namespace quorvel::gtk
