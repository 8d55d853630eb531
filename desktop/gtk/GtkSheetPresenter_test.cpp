/*
 * Exercises GTK sheets and alerts with live windows, at two levels: the free sheet functions on
 * hand-made Sheet objects, and a host whose bindings open and close sheets through a MountedView.
 * The tests act as the user would, with Escape, close requests, clicks and Enter, and then compare
 * the order in which windows were destroyed and callbacks ran. User dismissals and host renders go
 * through the shared main-thread queue, so a test must settle after an action before it checks the
 * outcome. Several checks stand before that call on purpose, to show that nothing ran inside a
 * handler or setter.
 */
#include "desktop/gtk/GtkSheetPresenter.hpp"
#include "desktop/gtk/GtkWindow_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/gtk/GtkMainThreadDrain.hpp"
#include "desktop/gtk/MountedView.hpp"
#include "desktop/ui/Field.hpp"
#include "desktop/ui/Query.hpp"

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

class Sheets : public quorvel::gtk::WindowTest {
protected:
    // The queue is shared by the whole process, so it is drained after the base class has torn
    // down. Work left over here would otherwise run in the middle of the next test.
    void TearDown() override {
        WindowTest::TearDown();
        settle();
    }
    // Runs the main-thread queue (user dismissals, the hosts' renders) until
    // it is empty, and GTK's events pending meanwhile.
    static void settle() {
        // The non-blocking pass takes what is ready now and stops as soon as the queue has nothing
        // scheduled. It must not insist on an idle context, because GTK may keep producing events
        // of its own.
        while (g_main_context_iteration(nullptr, FALSE)) {
            if (!GtkMainThreadDrain::shared().armed()) {
                break;
            }
        }
        // Work still scheduled here was not ready in the first loop, so this one blocks for it. A
        // callback may queue more work, which is why armed() is asked again after each iteration.
        while (GtkMainThreadDrain::shared().armed()) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
    // What Enter does where the focused control does not take it; waits
    // until pressed says the button acted (a button clicks once its press
    // has been shown).
    static void pressEnter(GtkWindow* sheet, const std::function<bool()>& pressed) {
        // With no focus widget, activate-default can only go to the window's default widget; a
        // focused button could otherwise take the activation itself.
        gtk_window_set_focus(sheet, nullptr);
        g_signal_emit_by_name(sheet, "activate-default");
        // The limit is 10 seconds, as the monotonic clock counts microseconds: 10 * 1,000,000. The
        // iterations below do not block, so the deadline is checked even when no event arrives.
        // Running out of time raises no error here; the caller's own expectations then fail.
        const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (!pressed() && g_get_monotonic_time() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
        }
        settle();
    }
    // Escape as the window's key controller receives it.
    static bool pressEscape(GtkWidget* widget) {
        // Both the controller list and each item taken from it come with a reference that the
        // caller must drop, hence the two kinds of unref below.
        GListModel* controllers = gtk_widget_observe_controllers(widget);
        bool handled = false;
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
            // The name picks out the sheet's own Escape controller, since a window carries other
            // controllers too. A widget without one makes the function return false.
            if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
                g_strcmp0(gtk_event_controller_get_name(GTK_EVENT_CONTROLLER(controller)),
                          "quorvel-escape") == 0) {
                gboolean result = FALSE;
                g_signal_emit_by_name(controller, "key-pressed", GDK_KEY_Escape, 9u,
                                      GdkModifierType(0), &result);
                // The result says that the key was consumed, not that the sheet will close: a
                // sheet with interactive dismissal off returns true as well and stays open.
                handled = handled || result;
            }
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        return handled;
    }
    // Records the window's destruction under `name`.
    void watch(GtkWindow* watched, const std::string& name) {
        // GTK keeps only the raw pointer to this entry as the handler's data. The pair is
        // allocated on its own so that its address stays the same when the vector grows.
        names_.push_back(std::make_unique<std::pair<Sheets*, std::string>>(this, name));
        // The lambda captures nothing, since only such a lambda converts to the plain function
        // pointer a GTK signal needs; the fixture and the name travel in the data pointer.
        void (*record)(GtkWidget*, gpointer) = [](GtkWidget*, gpointer data) {
            auto* entry = static_cast<std::pair<Sheets*, std::string>*>(data);
            entry->first->destroyed.push_back(entry->second);
        };
        g_signal_connect(watched, "destroy", G_CALLBACK(record), names_.back().get());
    }
    // Safe to ask about a window that may already be destroyed: the pointer is only compared with
    // the live toplevels and is not followed until one of them matches.
    static bool shown(GtkWindow* sheet) {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto* item = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            // The reference can go before the comparison because GTK's own toplevel list still
            // holds the window.
            g_object_unref(item);
            if (item == sheet) {
                return gtk_widget_get_visible(GTK_WIDGET(sheet));
            }
        }
        return false;
    }

    // Destruction and dismissal are recorded apart because they can differ: a sheet closed by the
    // program is destroyed without reporting its own dismissal.
    std::vector<std::string> destroyed;
    std::vector<std::string> dismissed;

private:
    // Entries are not removed during a test, since a destroy handler may still need its entry as
    // late as teardown.
    std::vector<std::unique_ptr<std::pair<Sheets*, std::string>>> names_;
};

TEST_F(Sheets, TheSheetsOwnStyleIsReplacedOnEveryUpdate) {
    SheetRef sheet = createSheet(gtk_label_new("content"));
    // The expected text runs up to the closing brace straight after the radius, so it also shows
    // that no background is written when none is given.
    updateSheet(sheet, 400, 300, nullptr, std::nullopt, std::nullopt, false);
    EXPECT_THAT(sheetCss(sheet), testing::HasSubstr("border: 1px solid rgba(142.035,142.035,146.88,"
                                                    "1.0); border-radius: 10px; }"));
    // A radius of 12.9 must come out as 12, where rounding would give 13. Colour channels are
    // scaled by 255 without rounding: 0.12 becomes 30.6, 0.14 becomes 35.7 and 0.15 becomes 38.25,
    // while the alpha stays 1.
    updateSheet(sheet, 400, 300, nullptr, 12.9, Colour{0.12, 0.14, 0.15, 1}, true);
    EXPECT_THAT(
        sheetCss(sheet),
        testing::HasSubstr("border-radius: 12px; background: rgba(30.6,35.7,38.25,1.0); }"));
    EXPECT_TRUE(sheet->interactiveDismissDisabled);
    // Leaving the background out must remove the earlier one, so an update replaces the whole rule
    // instead of adding to it.
    updateSheet(sheet, 500, 320, nullptr, std::nullopt, std::nullopt, false);
    EXPECT_EQ(sheetCss(sheet).find("background"), std::string::npos);
    int width = 0, height = 0;
    gtk_window_get_default_size(sheet->window, &width, &height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 320);

    // With no parent sheet the window itself becomes the transient parent. Destroy-with-parent
    // then lets GTK take the sheet down when that window goes.
    presentSheet(sheet, window, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(sheet->window), window);
    EXPECT_TRUE(gtk_window_get_modal(sheet->window));
    EXPECT_FALSE(gtk_window_get_decorated(sheet->window));
    EXPECT_TRUE(gtk_window_get_destroy_with_parent(sheet->window));
    EXPECT_TRUE(shown(sheet->window));
}

// Works on bare sheets without a host, so each report in dismissed comes straight from a sheet's
// onDismiss.
TEST_F(Sheets, EscapeAndCloseRequestsDismissFromTheQueueTopmostFirst) {
    auto make = [&](const std::string& name, bool escapeOff) {
        SheetRef sheet = createSheet(gtk_label_new(name.c_str()));
        // The callback copies the name because it runs from the queue, long after make has
        // returned.
        updateSheet(
            sheet, -1, -1, [this, name] { dismissed.push_back(name); }, std::nullopt, std::nullopt,
            escapeOff);
        watch(sheet->window, name);
        return sheet;
    };

    // Escape does nothing when interactive dismissal is off; a close request
    // still dismisses, and only from the queue.
    SheetRef locked = make("locked", true);
    presentSheet(locked, window, nullptr);
    // Escape is consumed even though it is refused.
    EXPECT_TRUE(pressEscape(GTK_WIDGET(locked->window)));
    settle();
    EXPECT_TRUE(dismissed.empty());
    gtk_window_close(locked->window);
    // The close request has already been delivered at this point. The empty list shows that its
    // handler kept the window alive and only queued the dismissal.
    EXPECT_TRUE(destroyed.empty());
    settle();
    EXPECT_THAT(dismissed, testing::ElementsAre("locked"));
    EXPECT_THAT(destroyed, testing::ElementsAre("locked"));

    // Escape in the upper sheet takes only that one; the lower one forgets it.
    dismissed.clear();
    destroyed.clear();
    SheetRef lower = make("lower", false);
    presentSheet(lower, window, nullptr);
    SheetRef upper = make("upper", false);
    presentSheet(upper, window, lower);
    EXPECT_EQ(gtk_window_get_transient_for(upper->window), lower->window);
    pressEscape(GTK_WIDGET(upper->window));
    settle();
    EXPECT_THAT(dismissed, testing::ElementsAre("upper"));
    // The test still holds upper, so the weak pointer would lock successfully if it were merely
    // left to expire. It is null only because the dismissal cleared it.
    EXPECT_FALSE(lower->nestedSheet.lock());

    // Escape in the lower one with a sheet over it: the upper goes first.
    dismissed.clear();
    destroyed.clear();
    SheetRef second = make("second upper", false);
    // The lower sheet stayed open when the upper one closed, so it can carry a new sheet.
    presentSheet(second, window, lower);
    pressEscape(GTK_WIDGET(lower->window));
    settle();
    EXPECT_THAT(destroyed, testing::ElementsAre("second upper", "lower"));
    EXPECT_THAT(dismissed, testing::ElementsAre("second upper", "lower"));

    // The program's dismissal reports the nested sheet only.
    dismissed.clear();
    destroyed.clear();
    SheetRef base = make("base", false);
    presentSheet(base, window, nullptr);
    SheetRef top = make("top", false);
    presentSheet(top, window, base);
    // The program's dismissal works at once, so the expectations follow without settling.
    dismissSheet(base);
    EXPECT_THAT(destroyed, testing::ElementsAre("top", "base"));
    EXPECT_THAT(dismissed, testing::ElementsAre("top"));

    // A dismissal queued for a sheet that is gone by then does nothing.
    dismissed.clear();
    SheetRef gone = make("gone", false);
    presentSheet(gone, window, nullptr);
    pressEscape(GTK_WIDGET(gone->window));
    // Drops the test's reference between the key press and the queue's run. A queued call with a
    // strong reference of its own would keep the sheet alive and still report it.
    gone.reset();
    settle();
    EXPECT_TRUE(dismissed.empty());
}

// A window with a review sheet and a details sheet over it, as views use them.
struct SheetView {
    // The host's callback holds this object's address, so a SheetView must stay where it was
    // built. The body reads the fields, so the first render has to wait until construction is
    // complete.
    SheetView() : host(GtkMainThreadDrain::shared(), [this] { return body(); }) {}
    Node body() {
        return column({button("Review", [this] { review.set(true); })})
            .sheet(
                review.binding(),
                [this] {
                    // The details sheet hangs on the review sheet's content and not on the
                    // window's column, which is what makes the review sheet its parent.
                    return column({text("Review the cleanup"),
                                   checkbox("Empty the Trash too", trash.binding()),
                                   button("Cancel", [this] { review.set(false); }),
                                   button("Details", [this] { details.set(true); })})
                        .width(420)
                        .padding(20)
                        .presentationCornerRadius(14)
                        .sheet(
                            details.binding(), [] { return column({text("Details")}); },
                            [this] { order.push_back("details"); });
                },
                [this] { order.push_back("review"); });
    }
    // Declared before the fields because each of them is constructed with it.
    Host host;
    Field<bool> review{host, false};
    Field<bool> details{host, false};
    Field<bool> trash{host, false};
    std::vector<std::string> order;
};

TEST_F(Sheets, AHostsSheetsShowOverItsWindowAndGoInnermostFirst) {
    SheetView view;
    // Held by pointer so that the test can destroy the mounted view at the end while the window
    // and the host live on.
    auto mounted = std::make_unique<MountedView>(view.host, GTK_WIDGET(window));
    view.host.render();
    enum class Close { button, escape, closeRequest };
    // All three ways of closing must end alike: one report, one destroyed window and the binding
    // back at false.
    for (Close how : {Close::button, Close::escape, Close::closeRequest}) {
        SCOPED_TRACE(static_cast<int>(how));
        view.order.clear();
        destroyed.clear();
        ASSERT_TRUE(ui::Query(view.host.tree()).press("Review"));
        settle();
        ASSERT_EQ(view.host.presentedSheets().size(), 1u);
        // A copy, because the id is used again after the sheet has left the host's list.
        std::string id = view.host.presentedSheets()[0]->id;
        GtkWindow* sheet = mounted->sheets().sheetWindow(id);
        ASSERT_NE(sheet, nullptr);
        watch(sheet, "review");
        EXPECT_EQ(gtk_window_get_transient_for(sheet), window);
        EXPECT_THAT(sheetCss(mounted->sheets().sheet(id)),
                    testing::HasSubstr("border-radius: 14px"));

        // The sheet's content is live: a click on its check box reaches the
        // binding, and the render after it updates the same widgets.
        GtkWidget* content = gtk_window_get_child(sheet);
        // The check box is the second child of the column, after the text.
        GtkWidget* check = gtk_widget_get_next_sibling(gtk_widget_get_first_child(content));
        ASSERT_TRUE(GTK_IS_CHECK_BUTTON(check));
        gtk_check_button_set_active(GTK_CHECK_BUTTON(check), TRUE);
        settle();
        EXPECT_TRUE(view.trash.get());
        // The same content widget after the render shows that the tree was updated in place and
        // not rebuilt.
        EXPECT_EQ(gtk_window_get_child(sheet), content);

        switch (how) {
            case Close::button:
                // This closes the sheet from the program, by setting the binding to false. The
                // host reports it all the same, unlike a bare dismissSheet, which skips the
                // sheet's own callback.
                ui::Query(view.host.sheet(id)->content).press("Cancel");
                break;
            case Close::escape:
                pressEscape(GTK_WIDGET(sheet));
                break;
            case Close::closeRequest:
                gtk_window_close(sheet);
                break;
        }
        EXPECT_TRUE(view.order.empty());  // never inside the setter or handler
        settle();
        EXPECT_THAT(view.order, testing::ElementsAre("review"));
        EXPECT_THAT(destroyed, testing::ElementsAre("review"));
        EXPECT_FALSE(view.review.get());
        EXPECT_EQ(mounted->sheets().sheetWindow(id), nullptr);
        // Puts the check box back for the next round. Activating one that is already active emits
        // no change, so the binding check above would then prove nothing.
        view.trash.set(false);
        settle();
    }

    // Nested: the details sheet sits over the review sheet and goes first.
    view.order.clear();
    destroyed.clear();
    ui::Query(view.host.tree()).press("Review");
    settle();
    std::string outer = view.host.presentedSheets()[0]->id;
    ui::Query(view.host.sheet(outer)->content).press("Details");
    settle();
    ASSERT_EQ(view.host.presentedSheets().size(), 2u);
    std::string inner = view.host.presentedSheets()[1]->id;
    GtkWindow* outerWindow = mounted->sheets().sheetWindow(outer);
    GtkWindow* innerWindow = mounted->sheets().sheetWindow(inner);
    EXPECT_EQ(gtk_window_get_transient_for(innerWindow), outerWindow);
    watch(outerWindow, "review");
    watch(innerWindow, "details");
    // Escape goes to the outer sheet although the inner one covers it, so a single key press must
    // close both.
    pressEscape(GTK_WIDGET(outerWindow));
    settle();
    EXPECT_THAT(destroyed, testing::ElementsAre("details", "review"));
    EXPECT_THAT(view.order, testing::ElementsAre("details", "review"));
    EXPECT_TRUE(view.host.presentedSheets().empty());

    // A window that goes takes its sheets with it, without reports.
    view.order.clear();
    destroyed.clear();
    ui::Query(view.host.tree()).press("Review");
    settle();
    watch(mounted->sheets().sheetWindow(view.host.presentedSheets()[0]->id), "review");
    // Destroying the view closes its sheets directly. Nothing is settled before the checks, so the
    // window must be gone by the time reset returns.
    mounted.reset();
    EXPECT_THAT(destroyed, testing::ElementsAre("review"));
    EXPECT_TRUE(view.order.empty());
}

// Depth-first search that returns the first button with exactly this label, or null. g_strcmp0
// accepts the null label of a button that has none, and such a button's children are still
// searched.
GtkWidget* buttonIn(GtkWidget* widget, const std::string& label) {
    if (GTK_IS_BUTTON(widget) &&
        g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label.c_str()) == 0) {
        return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = buttonIn(child, label)) {
            return found;
        }
    }
    return nullptr;
}

// Window lists name a sheet by its heading, and a keyboard user confirms it
// with Enter: its last button is the window's default and opens focused.
TEST_F(Sheets, ASheetIsNamedByItsHeadingAndEnterPressesItsLastButton) {
    gtk_window_set_title(window, "Quorvel Linux");
    // The host's body reads the fields, while the fields need the host to be built. Empty pointers
    // break the circle: they are filled after the host exists and before its first render.
    std::unique_ptr<Field<bool>> showing, ready, titled;
    std::unique_ptr<Field<std::string>> heading;
    int confirmed = 0;
    Host host(GtkMainThreadDrain::shared(), [&] {
        return column({text("Window")}).sheet(showing->binding(), [&] {
            return column({when(titled->get(), text(heading->get())), text(""),
                           row({button("Cancel", [&] { showing->set(false); }), spacer(),
                                button("Select 2 categories", [&] {
                                    ++confirmed;
                                    showing->set(false);
                                }).disabled(!ready->get())})});
        });
    });
    showing = std::make_unique<Field<bool>>(host, false);
    ready = std::make_unique<Field<bool>>(host, true);
    titled = std::make_unique<Field<bool>>(host, true);
    // The line break in the heading must turn into a space in the window title, which is a single
    // line.
    heading = std::make_unique<Field<std::string>>(host, "Review\nselection");
    MountedView mounted(host, GTK_WIDGET(window));
    host.render();
    // Gives null unless exactly one sheet is showing, so a sheet left over from an earlier step
    // fails the caller's assertion.
    auto open = [&]() -> GtkWindow* {
        showing->set(true);
        settle();
        if (host.presentedSheets().size() != 1) {
            return nullptr;
        }
        return mounted.sheets().sheetWindow(host.presentedSheets()[0]->id);
    };

    GtkWindow* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_STREQ(gtk_window_get_title(sheet), "Review selection");
    GtkWidget* confirm = buttonIn(GTK_WIDGET(sheet), "Select 2 categories");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(gtk_window_get_default_widget(sheet), confirm);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(sheet)), confirm);
    // The title has to follow a heading that changes while the sheet is open, not only the one it
    // opened with.
    heading->set("Review cleaning");
    settle();
    EXPECT_STREQ(gtk_window_get_title(sheet), "Review cleaning");
    pressEnter(sheet, [&] { return confirmed != 0; });
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(host.presentedSheets().empty());

    // A disabled confirming button is still the default but takes no focus;
    // a sheet without a text is named as its window.
    ready->set(false);
    titled->set(false);
    // The earlier window is gone, so both the sheet and its button must be looked up anew.
    sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_STREQ(gtk_window_get_title(sheet), "Quorvel Linux");
    confirm = buttonIn(GTK_WIDGET(sheet), "Select 2 categories");
    EXPECT_EQ(gtk_window_get_default_widget(sheet), confirm);
    // GTK gives no focus to an insensitive widget, so the default and the focus part ways here.
    EXPECT_NE(gtk_root_get_focus(GTK_ROOT(sheet)), confirm);
    showing->set(false);
    settle();
}

// A sheet that marks a button as its default makes that one the button
// Enter presses and the one it opens focused on, wherever it stands.
TEST_F(Sheets, AMarkedButtonIsTheDefaultInsteadOfTheLast) {
    std::unique_ptr<Field<bool>> showing, permanent;
    std::vector<std::string> pressed;
    Host host(GtkMainThreadDrain::shared(), [&] {
        return column({text("Window")}).sheet(showing->binding(), [&] {
            // The marked button stands first and the unmarked one last, so position and mark point
            // to different buttons.
            return column(
                {text("Review cleaning"), row({button("Cancel",
                                                      [&] {
                                                          pressed.push_back("Cancel");
                                                          showing->set(false);
                                                      })
                                                   .defaultButton(permanent->get()),
                                               spacer(), button("Delete Permanently", [&] {
                                                   pressed.push_back("Delete");
                                                   showing->set(false);
                                               })})});
        });
    });
    showing = std::make_unique<Field<bool>>(host, false);
    permanent = std::make_unique<Field<bool>>(host, true);
    MountedView mounted(host, GTK_WIDGET(window));
    host.render();
    showing->set(true);
    settle();
    ASSERT_EQ(host.presentedSheets().size(), 1u);
    GtkWindow* sheet = mounted.sheets().sheetWindow(host.presentedSheets()[0]->id);
    ASSERT_NE(sheet, nullptr);
    GtkWidget* cancel = buttonIn(GTK_WIDGET(sheet), "Cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(gtk_window_get_default_widget(sheet), cancel);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(sheet)), cancel);
    // Unmarked, the last button is the default again.
    permanent->set(false);
    settle();
    EXPECT_EQ(gtk_window_get_default_widget(sheet),
              buttonIn(GTK_WIDGET(sheet), "Delete Permanently"));
    permanent->set(true);
    settle();
    // Exactly one entry shows that Enter reached the marked button and did not press the other one
    // as well.
    pressEnter(sheet, [&] { return !pressed.empty(); });
    EXPECT_THAT(pressed, testing::ElementsAre("Cancel"));
}

// A render that takes the default button away (the next running-app sheet
// has no close button) while the focus is elsewhere: the window lets go of
// it before it is freed, and the last button left is the default.
TEST_F(Sheets, ARenderThatTakesTheDefaultButtonAwayLeavesGtkQuiet) {
    std::unique_ptr<Field<bool>> showing, closable;
    Host host(GtkMainThreadDrain::shared(), [&] {
        return column({text("Window")}).sheet(showing->binding(), [&] {
            std::vector<Node> buttons = {button("Skip this app", [] {})};
            if (closable->get()) {
                buttons.push_back(button("Ask app to close", [] {}));
            }
            return column({text("Application is running"), row(std::move(buttons))});
        });
    });
    // Starts at true, so the sheet comes up with the first render and not through a later change.
    showing = std::make_unique<Field<bool>>(host, true);
    closable = std::make_unique<Field<bool>>(host, true);
    MountedView mounted(host, GTK_WIDGET(window));
    host.render();
    settle();
    ASSERT_EQ(host.presentedSheets().size(), 1u);
    GtkWindow* sheet = mounted.sheets().sheetWindow(host.presentedSheets()[0]->id);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(gtk_window_get_default_widget(sheet),
              buttonIn(GTK_WIDGET(sheet), "Ask app to close"));
    GtkWidget* skip = buttonIn(GTK_WIDGET(sheet), "Skip this app");
    ASSERT_TRUE(gtk_widget_grab_focus(skip));

    // GLib takes a plain function pointer as its log handler, so the lambda cannot capture a local
    // and the counter is static. It is set to zero separately because the initialiser runs only
    // once, even if the test is repeated in one process.
    static int complaints = 0;
    complaints = 0;
    // Any message that reaches GLib's default handler now fails the test. The handler is in place
    // only around the render that removes the button, and the previous one is restored before the
    // checks.
    GLogFunc previous = g_log_set_default_handler(
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
            ++complaints;
            ADD_FAILURE() << (domain != nullptr ? domain : "") << " " << level << ": " << message;
        },
        nullptr);
    closable->set(false);
    settle();
    g_log_set_default_handler(previous, nullptr);
    EXPECT_EQ(complaints, 0);
    // Compares with the widget found before the render, so the remaining button must have been
    // kept as well as made the default.
    EXPECT_EQ(gtk_window_get_default_widget(sheet), skip);
    showing->set(false);
    settle();
}

// Unlike a sheet's dismissal, an alert's answer arrives inside the click itself; only the host's
// following render needs the queue.
TEST_F(Sheets, AnAlertAnswersWithTheIndexOfItsButtonAfterItIsGone) {
    std::unique_ptr<Field<bool>> asking;
    std::vector<int> answers;
    bool goneFirst = false;
    GtkWindow* dialog = nullptr;
    Host host(GtkMainThreadDrain::shared(), [&] {
        return column({text("Window")})
            .alert(asking->binding(), "Remove 3 volumes?", {"Cancel", "Remove"}, [&](int index) {
                answers.push_back(index);
                // Taken inside the callback, as this is the only moment that shows whether the
                // dialog went before the answer came.
                goneFirst = !shown(dialog);
            });
    });
    asking = std::make_unique<Field<bool>>(host, false);
    MountedView mounted(host, GTK_WIDGET(window));
    host.render();
    asking->set(true);
    settle();
    ASSERT_EQ(host.presentedAlerts().size(), 1u);
    std::string id = host.presentedAlerts()[0]->id;
    dialog = mounted.sheets().alertWindow(id);
    ASSERT_NE(dialog, nullptr);
    watch(dialog, "alert");
    EXPECT_EQ(gtk_window_get_transient_for(dialog), window);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    gchar* text = nullptr;
    // g_object_get hands out a copy of the string, which the caller frees.
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_STREQ(text, "Remove 3 volumes?");
    g_free(text);
    EXPECT_STREQ(gtk_window_get_title(dialog), "Remove 3 volumes?");

    // Escape and the window manager's close do nothing.
    EXPECT_TRUE(pressEscape(GTK_WIDGET(dialog)));
    // GtkDialog turns a close request into a delete response. That is not a button's index, so it
    // must neither answer nor destroy the dialog.
    gtk_window_close(dialog);
    settle();
    EXPECT_TRUE(destroyed.empty());
    EXPECT_TRUE(answers.empty());

    // Response ids follow the order of the labels from 0, so Cancel is 0 and Remove is 1. The
    // macros silence the deprecation warnings for the gtk_dialog call between them.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* remove = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1);
    ASSERT_TRUE(GTK_IS_BUTTON(remove));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(remove)), "Remove");
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_emit_by_name(remove, "clicked");
    // Checked before settling, so the answer must have come during the click.
    EXPECT_THAT(answers, testing::ElementsAre(1));
    EXPECT_TRUE(goneFirst);
    settle();
    EXPECT_THAT(destroyed, testing::ElementsAre("alert"));
    // Answering also sets the binding back to false; otherwise the next render would ask for the
    // alert again.
    EXPECT_FALSE(asking->get());
    EXPECT_TRUE(host.presentedAlerts().empty());
}

}  // namespace
}  // namespace quorvel::gtk
