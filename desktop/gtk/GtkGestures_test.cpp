// Tap and hover gestures and the date picker, on real widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"
#include "desktop/ui/Controls.hpp"
#include "desktop/ui/Reconciler.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

class Gesture : public quorvel::gtk::RenderTest {
protected:
    // The widget's controllers of a type; for clicks, of that button.
    static GtkEventController* controller(GtkWidget* widget, GType type, guint button = 0) {
        // The list and each item taken from it arrive with a reference that must be given back.
        // The pointer returned is therefore borrowed: it stays valid because the widget owns its
        // controllers.
        GListModel* list = gtk_widget_observe_controllers(widget);
        GtkEventController* found = nullptr;
        for (guint i = 0; found == nullptr && i < g_list_model_get_n_items(list); ++i) {
            auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(list, i));
            // With button 0 the button test is skipped before the cast, so controllers that aren't
            // single-button gestures, such as motion, can be looked up too.
            if (G_TYPE_CHECK_INSTANCE_TYPE(c, type) &&
                (button == 0 || gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == button)) {
                found = c;
            }
            g_object_unref(c);
        }
        g_object_unref(list);
        return found;
    }
    // Emits the signal directly, with no real pointer event. The arguments are the press count and
    // a position the handlers ignore.
    static void press(GtkEventController* click, int count) {
        g_signal_emit_by_name(click, "pressed", count, 1.0, 1.0);
    }
};

TEST_F(Gesture, TapsRunOncePerSingleClickOfTheirButtonAndOnlyWhileEnabled) {
    int taps = 0, secondary = 0, longPresses = 0;
    auto tree = [&](bool enabled) {
        return text("Row")
            .onTap([&] { ++taps; })
            .onSecondaryTap([&] { ++secondary; })
            .onLongPress([&] { ++longPresses; })
            .disabled(!enabled);
    };
    GtkWidget* label = render(tree(true));
    GtkEventController* primary = controller(label, GTK_TYPE_GESTURE_CLICK, GDK_BUTTON_PRIMARY);
    GtkEventController* right = controller(label, GTK_TYPE_GESTURE_CLICK, GDK_BUTTON_SECONDARY);
    GtkEventController* hold = controller(label, GTK_TYPE_GESTURE_LONG_PRESS);
    ASSERT_TRUE(primary && right && hold);

    press(primary, 1);
    press(primary, 2);  // the second press of a double click
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(secondary, 0);
    press(right, 1);
    EXPECT_EQ(secondary, 1);
    EXPECT_EQ(taps, 1);
    g_signal_emit_by_name(hold, "pressed", 1.0, 1.0);
    EXPECT_EQ(longPresses, 1);

    // The same row is rendered disabled. The handlers stay connected, so the unchanged counts
    // below come from the enabled flag and not from missing controllers.
    render(tree(false));
    EXPECT_EQ(controller(label, GTK_TYPE_GESTURE_CLICK, GDK_BUTTON_PRIMARY), primary)
        << "one controller per gesture, kept across renders";
    press(primary, 1);
    g_signal_emit_by_name(hold, "pressed", 1.0, 1.0);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(longPresses, 1);
}

TEST_F(Gesture, HoverReportsEnteringAndLeavingWhileEnabled) {
    std::vector<bool> hovering;
    auto tree = [&](bool enabled) {
        return text("Row").onHover([&](bool in) { hovering.push_back(in); }).disabled(!enabled);
    };
    GtkWidget* label = render(tree(true));
    GtkEventController* motion = controller(label, GTK_TYPE_EVENT_CONTROLLER_MOTION);
    ASSERT_NE(motion, nullptr);
    g_signal_emit_by_name(motion, "enter", 1.0, 1.0);
    g_signal_emit_by_name(motion, "leave");
    render(tree(false));
    // Disabled by now, so this entry adds nothing and the list keeps just the first true and
    // false.
    g_signal_emit_by_name(motion, "enter", 1.0, 1.0);
    EXPECT_THAT(hovering, testing::ElementsAre(true, false));
}

TEST_F(Gesture, ADatePickerKeepsTheChosenDayInsideItsRange) {
    EXPECT_EQ(clampDate(50, {10, 20}), 20);
    EXPECT_EQ(clampDate(5, {10, 20}), 10);
    EXPECT_EQ(clampDate(15, {10, 20}), 15);

    // 2026-03-10 12:30 UTC, at most 2026-03-20 (any time that day).
    const double day = 1773145800;
    // Runs from 12:30 on 8 February to 12:30 on 20 March, both UTC: the ends carry the time of day
    // of the chosen date.
    const DateRange range{day - 30 * 86400.0, day + 10 * 86400.0};
    std::vector<double> reported;
    GtkWidget* widget = render(datePicker(
        {[day] { return day; }, [&](const double& date) { reported.push_back(date); }}, range));
    ASSERT_TRUE(GTK_IS_CALENDAR(widget));
    GDateTime* shown = gtk_calendar_get_date(GTK_CALENDAR(widget));
    EXPECT_EQ(g_date_time_get_day_of_month(shown), 10);
    g_date_time_unref(shown);
    // Any selection made to show the node's date runs with the calendar's handler blocked, so
    // nothing is reported.
    EXPECT_TRUE(reported.empty()) << "the program's date is not the user's";

    GDateTime* late = g_date_time_new_utc(2026, 4, 2, 0, 0, 0);
    gtk_calendar_select_day(GTK_CALENDAR(widget), late);  // as the user's pick would
    g_date_time_unref(late);
    // 2 April at 12:30 is past the latest date, so the handler moves the calendar back to 20
    // March. That second selection is blocked, which is why one date is reported and not two.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], day + 10 * 86400.0);
    shown = gtk_calendar_get_date(GTK_CALENDAR(widget));
    EXPECT_EQ(g_date_time_get_month(shown), 3);
    EXPECT_EQ(g_date_time_get_day_of_month(shown), 20);
    g_date_time_unref(shown);
}

}  // namespace
}  // namespace quorvel::gtk
