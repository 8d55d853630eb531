#include "desktop/gtk/GtkWidgetFamilies.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/gtk/CustomLabel.hpp"
#include "desktop/gtk/MountedView.hpp"
#include "desktop/gtk/TextMeasurement.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/ui/Field.hpp"
#include "desktop/ui/Reconciler.hpp"
#include "platform/Log.hpp"
#include "platform/rt/MainRunLoop.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

class RealWidgets : public testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check()) {
            GTEST_SKIP() << "no display (these tests run under Xvfb)";
        }
        window = GTK_WINDOW(gtk_window_new());
    }
    void TearDown() override {
        if (window != nullptr) {
            gtk_window_destroy(window);
        }
    }
    std::vector<std::string> childTexts(GtkWidget* box) {
        std::vector<std::string> texts;
        for (GtkWidget* c = gtk_widget_get_first_child(box); c;
             c = gtk_widget_get_next_sibling(c)) {
            texts.push_back(GTK_IS_LABEL(c) ? gtk_label_get_text(GTK_LABEL(c)) : "?");
        }
        return texts;
    }
    GtkWindow* window = nullptr;
};

Environment dark() {
    Environment environment;
    environment.scheme = ColourScheme::dark;
    return environment;
}

TEST_F(RealWidgets, AWidgetIsKeptAcrossRendersAndOnlyTheChangedOneIsTouched) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window, dark());
    auto tree = [](const std::string& second) {
        return column(Alignment::leading, 8,
                      {text("first"), text(second).font(14, Weight::semibold),
                       row({spacer(), button("Go", [] {})})});
    };
    reconciler.render(tree("before"));
    GtkWidget* box = gtk_window_get_child(window);
    ASSERT_TRUE(GTK_IS_BOX(box));
    EXPECT_EQ(GTK_WIDGET(reconciler.rootWidget()), box);
    GtkWidget* label = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
    ASSERT_TRUE(isCustomLabel(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "before");
    EXPECT_EQ(gtk_widget_get_halign(label), GTK_ALIGN_START);

    std::size_t before = families.touched();
    reconciler.render(tree("after"));
    EXPECT_EQ(families.touched() - before, 1u);
    EXPECT_EQ(gtk_window_get_child(window), box);
    EXPECT_EQ(gtk_widget_get_next_sibling(gtk_widget_get_first_child(box)), label);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "after");
    EXPECT_THAT(widgetData(label).cssText, testing::HasSubstr("font-weight: 700;"));
}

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
    GtkWidget* c = gtk_widget_get_last_child(box);
    reconciler.render(list({"c", "a", "b", "d"}));
    EXPECT_THAT(childTexts(box), testing::ElementsAre("c", "a", "b", "d"));
    EXPECT_EQ(gtk_widget_get_first_child(box), c);
    reconciler.render(list({"d", "b"}));
    EXPECT_THAT(childTexts(box), testing::ElementsAre("d", "b"));
}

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

TEST_F(RealWidgets, ButtonsGetTheirCssRuleChromeAndNewestAction) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window, dark());
    int clicked = 0;
    auto tree = [&](int add, bool busy, bool italic) {
        return column({button("◷\nHistory", [&clicked, add] { clicked += add; })
                           .font(11, Weight::medium)
                           .italic(italic)
                           .disabled(busy)});
    };
    reconciler.render(tree(1, false, false));
    GtkWidget* button = gtk_widget_get_first_child(gtk_window_get_child(window));
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    WidgetData& data = widgetData(button);
    EXPECT_FALSE(gtk_button_get_has_frame(GTK_BUTTON(button)));
    EXPECT_EQ(data.styleStamp, "◷\nHistory|11.0|medium|true|rgba(255.0,255.0,255.0,1.0)");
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
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(clicked, 10);

    // Italic only: the stamp matches, so the label keeps its styling.
    std::string stamp = data.styleStamp;
    reconciler.render(tree(10, false, true));
    EXPECT_EQ(data.styleStamp, stamp);

    reconciler.render(tree(10, true, true));
    EXPECT_FALSE(gtk_widget_get_sensitive(button));
    EXPECT_THAT(data.styleStamp, testing::HasSubstr("|false|"));
}

TEST_F(RealWidgets, ALabelWithBothSidesRequestedMeasuresExactlyThat) {
    GtkWidget* label = customLabelNew();
    g_object_ref_sink(label);
    gtk_label_set_text(GTK_LABEL(label), "A text long enough to wrap over a few lines here");
    int minimum = 0, natural = 0;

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

TEST_F(RealWidgets, ControlsReconcileAgainstTheWidgetWithTheirHandlerBlocked) {
    std::vector<bool> toggles;
    int userEvents = 0;
    GtkWidgetFamilies families([&] { ++userEvents; });
    Reconciler reconciler(families, window);
    bool value = false;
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
    EXPECT_EQ(toggles.size(), 1u);
}

TEST_F(RealWidgets, TextSizesAreMemoisedPerKey) {
    GtkWidget* label = customLabelNew();
    g_object_ref_sink(label);
    Environment environment;
    std::size_t before = pangoMeasureCount();
    PixelSize first = measureText(label, "memo text 1", 200, std::nullopt, environment);
    environment.font.italic = true;  // not part of the key
    PixelSize second = measureText(label, "memo text 1", 200, std::nullopt, environment);
    EXPECT_EQ(first, second);
    EXPECT_EQ(pangoMeasureCount() - before, 1u);
    EXPECT_GT(first.width, 2);

    // A line limit of 2 that does not reserve room cuts five lines to two.
    PixelSize one = measureText(label, "a", std::nullopt, std::nullopt, Environment{});
    GtkWidget* measuring = GTK_WIDGET(g_object_ref_sink(customLabelNew()));
    Environment two, twoReserved;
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
    log::Sink previous =
        log::setSink([&](log::Level, std::string_view line) { lines.emplace_back(line); });
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref_sink(box);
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
    GtkWidget* probe = customLabelNew();
    g_object_ref_sink(probe);
    Environment font;
    font.font = {14, Weight::semibold};
    PixelSize text = measureText(probe, "🗑  Clean 2 GB", std::nullopt, std::nullopt, font);
    EXPECT_EQ(size.width, text.width + 40);
    EXPECT_EQ(size.height, text.height + 20);
    g_object_unref(probe);

    GtkWidget* label = gtk_widget_get_next_sibling(button);
    naturalSize(label);
    int width = 0, height = 0;
    gtk_widget_get_size_request(label, &width, &height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
}

TEST_F(RealWidgets, LayersScrollAndRectangles) {
    GtkWidgetFamilies families;
    Reconciler reconciler(families, window);
    auto tree = [](bool badge) {
        return scroll(
            layers(Alignment::trailing, VerticalAlignment::top,
                   {rectangle(Colour{1, 1, 1, 0.28}).size(1, 22), when(badge, text("badge"))}));
    };
    reconciler.render(tree(true));
    GtkWidget* scrolled = gtk_window_get_child(window);
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    GtkPolicyType horizontal, vertical;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &horizontal, &vertical);
    EXPECT_EQ(horizontal, GTK_POLICY_NEVER);
    EXPECT_EQ(vertical, GTK_POLICY_AUTOMATIC);
    GtkWidget* overlay = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    if (GTK_IS_VIEWPORT(overlay)) {
        overlay = gtk_viewport_get_child(GTK_VIEWPORT(overlay));
    }
    ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
    GtkWidget* fill = gtk_overlay_get_child(GTK_OVERLAY(overlay));
    EXPECT_THAT(widgetData(fill).cssText,
                testing::HasSubstr("background: rgba(255.0,255.0,255.0,0.28);"));
    GtkWidget* badge = gtk_widget_get_last_child(overlay);
    ASSERT_TRUE(isCustomLabel(badge));
    EXPECT_EQ(gtk_widget_get_halign(badge), GTK_ALIGN_END);
    reconciler.render(tree(false));
    EXPECT_EQ(gtk_widget_get_last_child(overlay), fill);
}

TEST_F(RealWidgets, AMountedViewRendersAfterAUserChangeAndPushesBackARefusedValue) {
    rt::MainRunLoop loop;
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
    EXPECT_EQ(widgetData(box).cssText.find("rgba"), std::string::npos);
    EXPECT_THAT(widgetData(label).cssText,
                testing::HasSubstr("color: rgba(255.0,255.0,255.0,1.0)"));

    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);  // as a click would
    EXPECT_TRUE(host.renderPending());
    while (loop.runOnePass() > 0) {
    }
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(check)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "no");

    locked = false;
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
    while (loop.runOnePass() > 0) {
    }
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(check)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "yes");
    EXPECT_EQ(gtk_widget_get_first_child(gtk_window_get_child(window)), check);
}

}  // namespace
}  // namespace quorvel::gtk
