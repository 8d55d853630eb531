/*
 * Drives the bridge on real GTK objects and a turning GLib main loop, and checks what it leaves
 * behind: CSS classes, widget states, log lines and callback counts. Apart from the label table,
 * the tests start GTK through application(), trigger some work, and turn the default main context
 * with pumpUntil until an effect shows or with drain until nothing is ready. The heartbeat log
 * also records the walker's runs. It starts only once per process, so the tests that read it need
 * a process each.
 */
#include "desktop/bridge/LinuxGtkBridge.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bridge/BridgeInternals.hpp"
#include "platform/glib/GRef.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::bridge {
namespace {

using Clock = std::chrono::steady_clock;

// Needs no GTK start, as keyButton works on the label text and the window flag alone.
TEST(BridgeKeying, ButtonLabels) {
    struct Case {
        const char* label;
        bool history;
        const char* cssClass;
        const char* accessible;
        bool clean;
    };
    // Some labels match only as a whole: "› more" and "Restore project" begin like keyed labels
    // yet must match no row, while "Restoring 3 items" counts as a restore button. "Close" and
    // "Refresh" are keyed in the history window only. The clean button gets no class here, just
    // the flag.
    const std::vector<Case> cases = {
        {"›", false, "quorvel-inline", "Expand", false},
        {"⌄", false, "quorvel-inline", "Collapse", false},
        {"ⓘ", false, "quorvel-inline", "Info", false},
        {"Unselect All", false, "quorvel-inline", nullptr, false},
        {"View record", false, "quorvel-inline", nullptr, false},
        {"Refresh", false, nullptr, nullptr, false},
        {"Refresh", true, "quorvel-inline", nullptr, false},
        {"Refreshing…", true, "quorvel-inline", nullptr, false},
        {"Close", false, nullptr, nullptr, false},
        {"Close", true, "quorvel-clean", nullptr, false},
        {"Restore", false, "quorvel-restore", nullptr, false},
        {"Restoring 3 items", false, "quorvel-restore", nullptr, false},
        {"↻ Rescan", false, "quorvel-tool", nullptr, false},
        {"⚙", false, "quorvel-tool", nullptr, false},
        {"🗑 Clean 3 GB", false, nullptr, nullptr, true},
        {"Cleaning…", false, nullptr, nullptr, true},
        {"› more", false, nullptr, nullptr, false},
        {"Restore project", false, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + (c.history ? " in history" : ""));
        ButtonKeying keying = keyButton(c.label, c.history);
        // Compares text, not addresses, and takes two nulls as equal, so a null in the table
        // demands a null in the result.
        EXPECT_STREQ(keying.cssClass, c.cssClass);
        EXPECT_STREQ(keying.accessibleLabel, c.accessible);
        EXPECT_EQ(keying.clean, c.clean);
    }
}

// The process's GtkApplication (registered on the test's private bus).
GtkApplication* application() {
    // Made on the first call and kept for the rest of the process, so GTK starts once however many
    // tests ask. gtk_init ends the process when no display opens.
    static GtkApplication* app = [] {
        gtk_init();
        GtkApplication* created =
            gtk_application_new("app.quorvel.BridgeTest", G_APPLICATION_NON_UNIQUE);
        g_application_register(G_APPLICATION(created), nullptr, nullptr);
        return created;
    }();
    return app;
}

// Turns the main loop until done() holds, or gives false once the deadline has passed. done() is
// asked before each turn, so a condition that already holds costs no iteration.
bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        // FALSE keeps a quiet loop from sleeping in its poll, which could hold the test past its
        // deadline.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Runs what is ready now and stops at the first turn that dispatches nothing. It does not wait for
// timers that are not yet due.
void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Reads the whole file anew on each call, as the log grows between calls. A file that does not
// exist yet gives an empty list, so callers can poll for it.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// An application window joins the application's window list. It is not shown here: a test that
// needs mapped widgets presents it itself.
GtkWidget* window(const char* title, GtkWidget* child) {
    GtkWidget* w = gtk_application_window_new(application());
    gtk_window_set_title(GTK_WINDOW(w), title);
    gtk_window_set_child(GTK_WINDOW(w), child);
    return w;
}

// A check box under `levels` boxes, the outermost carrying the tooltip.
GtkWidget* checkUnder(int levels, GtkWidget** outermost, GtkWidget* into) {
    GtkWidget* parent = into;
    for (int i = 0; i < levels; ++i) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(parent), box);
        // The first box made ends up farthest from the check box: with 5 levels the check box's
        // parent is box 4, and box 0, which has the tooltip, is its fifth ancestor.
        if (i == 0) {
            *outermost = box;
            gtk_widget_set_tooltip_text(box, "3 of 5 · Partially selected");
        }
        parent = box;
    }
    GtkWidget* check = gtk_check_button_new();
    gtk_box_append(GTK_BOX(parent), check);
    return check;
}

TEST(BridgeWalker, KeysButtonsAndMarksPartialCheckBoxesInOneWalk) {
    // Set up before application() starts GTK, so that GTK finds the temporary environment from the
    // start.
    quorvel::testing::TempHome home;
    const std::string log = home.path("heartbeat.log");
    application();
    // The walker writes a "walker_us" line to this log each time it runs, which is how the walks
    // are counted below.
    quorvel_start_main_heartbeat(log.c_str());

    GtkWidget* mainBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* mainClose = gtk_button_new_with_label("Close");
    GtkWidget* clean = gtk_button_new_with_label("🗑 Clean 3 GB");
    GtkWidget* rescan = gtk_button_new_with_label("↻ Rescan");
    GtkWidget* expand = gtk_button_new_with_label("›");
    for (GtkWidget* b : {mainClose, clean, rescan, expand}) {
        gtk_box_append(GTK_BOX(mainBox), b);
    }
    GtkWidget* fiveUp = nullptr;
    GtkWidget* sixUp = nullptr;
    // Five boxes above the check box: the tooltip is on its fifth ancestor.
    GtkWidget* near = checkUnder(5, &fiveUp, mainBox);
    // Six boxes: the tooltip sits on the sixth ancestor, out of reach.
    GtkWidget* far = checkUnder(6, &sixUp, mainBox);
    // Neither window is presented, so no button is ever mapped and only the queued walk can key
    // them.
    GtkWidget* mainWindow = window("Quorvel Linux", mainBox);

    GtkWidget* historyBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* historyClose = gtk_button_new_with_label("Close");
    gtk_box_append(GTK_BOX(historyBox), historyClose);
    GtkWidget* historyWindow = window("Cleaning History", historyBox);

    // Ten requests before the loop turns must end in one walk, hence one line in the log.
    for (int i = 0; i < 10; ++i) {
        quorvel_schedule_disclosure_names();
    }
    ASSERT_TRUE(pumpUntil([&] {
        auto all = lines(log);
        return std::count_if(all.begin(), all.end(), [](const std::string& l) {
                   return l.rfind("walker_us ", 0) == 0;
               }) >= 1;
    }));
    // Gives a wrongly queued second walk the chance to run and log itself before the lines are
    // counted.
    drain();
    auto all = lines(log);
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& l) { return l.rfind("walker_us ", 0) == 0; }),
              1);

    // The search for the tooltip goes up five ancestors: near finds it on the fifth, far would
    // need a sixth.
    EXPECT_TRUE(gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(near)));
    EXPECT_FALSE(gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(far)));
    // The same label in two windows: "Close" stays a plain framed button in the main window and is
    // styled in the history window.
    EXPECT_FALSE(gtk_widget_has_css_class(mainClose, "quorvel-clean"));
    EXPECT_TRUE(gtk_button_get_has_frame(GTK_BUTTON(mainClose)));
    EXPECT_TRUE(gtk_widget_has_css_class(historyClose, "quorvel-clean"));
    EXPECT_FALSE(gtk_button_get_has_frame(GTK_BUTTON(historyClose)));
    EXPECT_TRUE(gtk_widget_has_css_class(clean, "quorvel-clean"));
    // The clean button gets its class but keeps its frame, unlike the other keyed buttons checked
    // here.
    EXPECT_TRUE(gtk_button_get_has_frame(GTK_BUTTON(clean)));
    EXPECT_TRUE(gtk_widget_has_css_class(rescan, "quorvel-tool"));
    EXPECT_FALSE(gtk_button_get_has_frame(GTK_BUTTON(rescan)));
    EXPECT_TRUE(gtk_widget_has_css_class(expand, "quorvel-inline"));

    // The tooltip changes: the next walk makes the check box consistent again.
    gtk_widget_set_tooltip_text(fiveUp, "All selected");
    // The mark must be taken away as well as set, so a walk has to look again at check boxes it
    // has already seen.
    quorvel_schedule_disclosure_names();
    ASSERT_TRUE(
        pumpUntil([&] { return !gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(near)); }));
    // The adapter's tooltips, handed to GTK on demand, count the same.
    g_object_set_data_full(G_OBJECT(fiveUp), "quorvel-tooltip",
                           g_strdup("2 of 5 · Partially selected"), g_free);
    // The GTK tooltip still says "All selected", so the mixed state can come only from the text
    // stored as object data.
    quorvel_schedule_disclosure_names();
    ASSERT_TRUE(
        pumpUntil([&] { return gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(near)); }));
    (void)sixUp;
    gtk_window_destroy(GTK_WINDOW(mainWindow));
    gtk_window_destroy(GTK_WINDOW(historyWindow));
}

// The rows a finished load brings come after the walk it queued: their
// buttons are keyed as they are shown, not at some later walk.
TEST(BridgeWalker, ControlsShownAfterTheWalkAreKeyedBeforeTheyAreDrawn) {
    application();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* historyWindow = window("Cleaning History", box);
    // Presented, because the buttons added later are mapped at once only if the box they join is
    // mapped already.
    gtk_window_present(GTK_WINDOW(historyWindow));
    quorvel_schedule_disclosure_names();
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(box); }));
    drain();  // the queued walk has run

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* view = gtk_button_new_with_label("View record");
    GtkWidget* restore = gtk_button_new_with_label("Restore");
    GtkWidget* close = gtk_button_new_with_label("Close");
    for (GtkWidget* b : {view, restore, close}) {
        gtk_box_append(GTK_BOX(row), b);
    }
    // The row is complete before it joins, so this one append maps all three buttons. The loop
    // does not turn before the checks, which rules out a queued walk as the one that keyed them.
    gtk_box_append(GTK_BOX(box), row);
    EXPECT_TRUE(gtk_widget_has_css_class(view, "quorvel-inline"));
    EXPECT_FALSE(gtk_button_get_has_frame(GTK_BUTTON(view)));
    EXPECT_TRUE(gtk_widget_has_css_class(restore, "quorvel-restore"));
    EXPECT_TRUE(gtk_widget_has_css_class(close, "quorvel-clean"));

    // A partly selected check box shows its mixed state from its first frame.
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // Stored before the line joins the window: the check box looks for its tooltip as it is
    // mapped, within the append below.
    g_object_set_data_full(G_OBJECT(line), "quorvel-tooltip",
                           g_strdup("2 of 5 · Partially selected"), g_free);
    GtkWidget* partial = gtk_check_button_new();
    GtkWidget* whole = gtk_check_button_new();
    gtk_box_append(GTK_BOX(line), partial);
    gtk_box_append(GTK_BOX(box), line);
    gtk_box_append(GTK_BOX(box), whole);
    EXPECT_TRUE(gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(partial)));
    // It sits beside the line, not inside it, so the line's tooltip is not among its ancestors'.
    EXPECT_FALSE(gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(whole)));
    gtk_window_destroy(GTK_WINDOW(historyWindow));
}

// The key controllers of `widget` with this name.
std::vector<GtkEventController*> keyControllers(GtkWidget* widget, const char* name) {
    // The pointers returned are borrowed: each item's own reference is dropped in the loop, and
    // the widget keeps its controllers alive. They must not be used after the widget is gone.
    std::vector<GtkEventController*> found;
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
            g_strcmp0(gtk_event_controller_get_name(controller), name) == 0) {
            found.push_back(controller);
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

// The welcome window has no title bar: Escape closes it, as a close request
// does, whatever else has the focus.
TEST(BridgeWelcome, TheWindowLosesItsDecorationOnceAndEscapeClosesIt) {
    application();
    GtkWidget* welcome = window("Welcome to Quorvel", gtk_button_new_with_label("Next"));
    int closeRequests = 0;
    // Counts the request and returns FALSE, which lets GTK go on to close the window. The test
    // therefore does not destroy it.
    g_signal_connect(welcome, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer count) {
                         ++*static_cast<int*>(count);
                         return FALSE;
                     }),
                     &closeRequests);
    gtk_window_present(GTK_WINDOW(welcome));
    // Two rounds stand for the window being shown twice. Restoring the decoration gives the second
    // call something to remove, and only one Escape controller may exist afterwards.
    for (int showing = 0; showing < 2; ++showing) {
        quorvel_hide_onboarding_decoration();
        ASSERT_TRUE(pumpUntil([&] { return !gtk_window_get_decorated(GTK_WINDOW(welcome)); }));
        gtk_window_set_decorated(GTK_WINDOW(welcome), TRUE);
    }
    auto escape = keyControllers(welcome, "quorvel-welcome-escape");
    ASSERT_EQ(escape.size(), 1u);

    gboolean handled = FALSE;
    // The signal is emitted directly, with no real key press or focus needed. Tab must come back
    // unhandled so that it still moves the focus.
    g_signal_emit_by_name(escape[0], "key-pressed", GDK_KEY_Tab, 23u, GdkModifierType(0), &handled);
    EXPECT_FALSE(handled);
    g_signal_emit_by_name(escape[0], "key-pressed", GDK_KEY_Escape, 9u, GdkModifierType(0),
                          &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(closeRequests, 0);  // never inside the key handler
    // The close request comes from a later turn of the loop.
    ASSERT_TRUE(pumpUntil([&] { return closeRequests == 1; }));
}

TEST(BridgeHeartbeat, LinesAndOnlyTheFirstPathCounts) {
    quorvel::testing::TempHome home;
    const std::string first = home.path("first.log");
    const std::string second = home.path("second.log");
    application();
    // A null path is ignored and does not use up the one start, so the next call still opens its
    // file.
    quorvel_start_main_heartbeat(nullptr);
    quorvel_start_main_heartbeat(first.c_str());
    quorvel_start_main_heartbeat(second.c_str());
    // Long passes of a busy machine may be logged between the lines.
    auto firstTick = [&] {
        auto got = lines(first);
        auto found = std::find_if(got.begin(), got.end(), [](const std::string& line) {
            return line.rfind("tick_us ", 0) == 0;
        });
        // An empty string means no tick is logged yet. The first tick writes nothing, having no
        // earlier one to measure from, so a line appears with the second.
        return found == got.end() ? std::string() : *found;
    };
    ASSERT_TRUE(pumpUntil([&] { return !firstTick().empty(); }));
    auto got = lines(first);
    // The start line is written before the timer and the poll hook exist, so it comes first even
    // on a busy machine.
    EXPECT_EQ(got[0].rfind("start gtk_tid ", 0), 0u) << got[0];
    const std::string tickLine = firstTick();
    long long tick = 0, gap = 0, max = 0;
    ASSERT_EQ(
        std::sscanf(tickLine.c_str(), "tick_us %lld gap_us %lld max_us %lld", &tick, &gap, &max), 3)
        << tickLine;
    EXPECT_GT(tick, 0);
    // The beat is 50 ms, but GLib arms the next one from the start of the
    // pass that ran this one: a late tick on a busy machine shortens the gap.
    EXPECT_GT(gap, 0);
    // The maximum is updated before the line is printed, so it already includes this gap. The
    // process-wide value read next can only have grown since.
    EXPECT_GE(max, gap);
    EXPECT_GE(quorvel_max_main_gap_us(), gap);
    // The second path must not even be created, as the call returns before opening it.
    EXPECT_NE(access(second.c_str(), F_OK), 0);
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    // The log is created readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The tick's gap shortens a block that began between two ticks; the pass
// line gives its whole length.
TEST(BridgeHeartbeat, APassThatBlocksIsLoggedAtItsLength) {
    quorvel::testing::TempHome home;
    const std::string log = home.path("heartbeat.log");
    application();
    quorvel_start_main_heartbeat(log.c_str());
    // The start line and one more: by then the loop has turned, so passes are being timed.
    ASSERT_TRUE(pumpUntil([&] { return lines(log).size() >= 2; }));
    // Marks the time before the block is armed, to tell its pass from earlier ones.
    const gint64 blockedAt = g_get_monotonic_time();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(70));
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    // Filled by the search below; it stops at the first match, so they keep that line's values.
    long long length = 0, end = 0;
    ASSERT_TRUE(pumpUntil([&] {
        for (const std::string& line : lines(log)) {
            // A busy machine may log long passes of its own before the block.
            if (std::sscanf(line.c_str(), "pass_us %lld end_us %lld", &length, &end) == 2 &&
                length >= 70000 && end >= blockedAt + 70000) {
                return true;
            }
        }
        return false;
    })) << ::testing::PrintToString(lines(log));
    // End less length is when the pass began. With the mark at 1000000, a pass of 72000 ending at
    // 1095000 began at 1023000, so it lies wholly after the mark.
    EXPECT_GE(end - length, blockedAt);
}

// The open refuses a symbolic link as the last part of the path. Had it followed the link,
// truncation would have emptied the target, so the surviving "keep" line is the proof.
TEST(BridgeHeartbeat, ALinkAtThePathIsNotFollowed) {
    quorvel::testing::TempHome home;
    const std::string target = home.write("target.txt", "keep\n");
    const std::string link = home.symlink(target, "heartbeat.log");
    application();
    quorvel_start_main_heartbeat(link.c_str());
    drain();
    EXPECT_EQ(lines(target), std::vector<std::string>{"keep"});
    // The failed open leaves room for a later call.
    const std::string real = home.path("real.log");
    quorvel_start_main_heartbeat(real.c_str());
    // The start line is written during the call itself, so the file has content without waiting
    // for a tick.
    ASSERT_TRUE(pumpUntil([&] { return !lines(real).empty(); }));
}

void countCall(void* context) {
    ++*static_cast<int*>(context);
}

TEST(BridgeDefer, ZeroDelayFiresOnALaterIteration) {
    application();
    // Clears work left from starting GTK, so the single iteration below is not spent on it.
    drain();
    int calls = 0;
    // Zero is raised to 1 ms, so the turn made right after this is too early for it.
    quorvel_defer(0, countCall, &calls);
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    // Further turns must not bring a second call: the timer removes itself after firing.
    drain();
    EXPECT_EQ(calls, 1);
}

struct Answer {
    int calls = 0;
    std::string path;
    // Tells a null answer apart from no answer at all, which an empty path alone could not.
    bool gotNull = false;
};
void folderAnswer(const char* path, void* context) {
    auto* answer = static_cast<Answer*>(context);
    ++answer->calls;
    if (path == nullptr) {
        answer->gotNull = true;
    } else {
        answer->path = path;
    }
}

TEST(BridgeFolderChooser, AcceptAndCancelAnswerOnceAndEndTheChooser) {
    quorvel::testing::TempHome home;
    const std::string folder = home.mkdirs("Projects");
    application();
    struct Case {
        const char* name;
        int response;
        bool accept;
    };
    for (const Case& c : {Case{"accepted", GTK_RESPONSE_ACCEPT, true},
                          Case{"cancelled", GTK_RESPONSE_CANCEL, false}}) {
        SCOPED_TRACE(c.name);
        Answer answer;
        quorvel_choose_folder(folderAnswer, &answer);
        // Borrowed: the chooser belongs to the bridge and ends with its response, so the pointer
        // is not used after the signal below.
        GtkNativeDialog* chooser = pendingFolderChooser();
        ASSERT_NE(chooser, nullptr);
        if (c.accept) {
            auto file = glib::GRef<GFile>::adopt(g_file_new_for_path(folder.c_str()));
            // With nothing selected, a folder chooser answers its current folder.
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), file.get(), nullptr);
        }
        // Stands in for the user's click. Signal handlers run inside the emit, so the answer is
        // there when it returns.
        g_signal_emit_by_name(chooser, "response", c.response);
        EXPECT_EQ(answer.calls, 1);
        // Without a file manager portal the dialog has no file before it
        // has loaded its folder, so an accept may answer no path; a cancel never
        // answers one.
        if (!c.accept) {
            EXPECT_TRUE(answer.gotNull);
        } else if (!answer.gotNull) {
            // Tests only that the path begins with the temporary home, not that it is the Projects
            // folder itself.
            EXPECT_EQ(answer.path.rfind(home.home(), 0), 0u) << answer.path;
        }
        // The bridge must forget the chooser when it answers, or a destroyed dialog would be
        // handed out.
        EXPECT_EQ(pendingFolderChooser(), nullptr);
        drain();
        // Still one after the loop has run, so closing the dialog did not answer a second time.
        EXPECT_EQ(answer.calls, 1);
    }
}

TEST(BridgeControlStyle, LoadsWithoutParseErrors) {
    application();
    auto provider = glib::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    int errors = 0;
    // Connected before the load, since parse errors are reported while the text is being read.
    g_signal_connect(provider.get(), "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection*, GError*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &errors);
    gtk_css_provider_load_from_data(provider.get(), controlStylesheet(), -1);
    EXPECT_EQ(errors, 0);
    quorvel_install_control_style();
    // The second call finds the provider already installed and returns, so the display does not
    // get a second copy.
    quorvel_install_control_style();
}

}  // namespace
}  // namespace quorvel::bridge
