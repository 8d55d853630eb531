/*
 * Tests the URL helpers as plain calls, incoming URLs by emitting the signal by hand, and the open
 * and save dialogs against a real chooser on screen. Dialog answers and the reveal's fallback
 * arrive while the main loop runs, so the tests turn the loop themselves until an answer or a time
 * limit comes. The dialog tests share a fixture that sets up a temporary home with one known file,
 * finds the chooser window and repeats the user's action until it is answered.
 */
#include "desktop/gtk/GtkFileDialogs.hpp"
#include "platform/glib/GRef.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "desktop/gtk/GtkWindow_test.hpp"

namespace quorvel::gtk {
namespace {

TEST(FileReveal, TheFileManagerGetsTheUriWithCommasEscaped) {
    EXPECT_EQ(showItemsArgument("file:///home/u/a,b.txt"), "array:string:file:///home/u/a\\,b.txt");
    EXPECT_EQ(showItemsArgument("file:///home/u/plain"), "array:string:file:///home/u/plain");
    EXPECT_EQ(parentUrl("file:///home/u/a,b.txt"), "file:///home/u");
    // A trailing slash doesn't count as a component of its own.
    EXPECT_EQ(parentUrl("file:///home/u/folder/"), "file:///home/u");
}

// Under dbus-run-session no file manager owns its name: the call fails and
// the folder opens instead, without the main loop stopping meanwhile.
TEST(FileReveal, WithoutAFileManagerTheFolderOpensInstead) {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no session bus (these tests run under dbus-run-session)";
    }
    std::vector<std::string> opened;
    revealFile("file:///tmp/quorvel-reveal/a,b.txt",
               [&](const std::string& folder) { opened.push_back(folder); });
    EXPECT_TRUE(opened.empty()) << "the call runs while the loop goes on";
    // Five seconds beyond the reveal's own limit, so a call that hangs can still end in the
    // fallback before the test gives up.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kRevealSeconds + 5);
    while (opened.empty() && std::chrono::steady_clock::now() < limit) {
        // TRUE lets the loop sleep until something happens; the end of the process or the reveal's
        // timer wakes it.
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_THAT(opened, testing::ElementsAre("file:///tmp/quorvel-reveal"));
}

TEST(IncomingUrls, EveryOpenedFileReachesTheHandlerInOrder) {
    GApplication* application =
        g_application_new("app.quorvel.IncomingTest", G_APPLICATION_HANDLES_OPEN);
    std::vector<std::string> seen;
    setIncomingUrlHandler(application, [&](std::string url) { seen.push_back(std::move(url)); });
    GFile* files[] = {g_file_new_for_uri("file:///tmp/one.txt"),
                      g_file_new_for_uri("https://example.invalid/two")};
    // Emitting the signal directly means the application needn't be registered or run. The
    // emission only borrows the files, which are released below.
    g_signal_emit_by_name(application, "open", files, 2, "");
    EXPECT_THAT(seen, testing::ElementsAre("file:///tmp/one.txt", "https://example.invalid/two"));
    for (GFile* file : files) {
        g_object_unref(file);
    }
    g_object_unref(application);
}

// GTK's own chooser stands in where no desktop portal answers; the test
// chooses in it as the user would and reads what reaches the callback.
class RealChooser : public WindowTest {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/quorvel-chooser-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The chooser reads and would write the home's bookmarks and recent
        // files: a home of its own.
        g_setenv("HOME", folder.c_str(), TRUE);
        g_setenv("XDG_DATA_HOME", (folder / "data").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), TRUE);
        WindowTest::SetUp();
        // A skip in the base set-up only leaves that function, so it has to be checked for here.
        if (IsSkipped()) {
            return;
        }
        g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a chooser looks for it.
        std::ofstream(folder / "notes.txt") << "x";
        gtk_window_present(window);
    }
    // GoogleTest calls this after a skipped or failed set-up too, so the folder is removed in
    // those cases as well.
    void TearDown() override {
        std::filesystem::remove_all(folder);
        WindowTest::TearDown();
    }
    // The chooser window the dialog opened, once it is on screen.
    static GtkWidget* openChooser() {
        GtkWidget* found = nullptr;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (found == nullptr && std::chrono::steady_clock::now() < limit) {
            // FALSE returns at once when nothing is waiting, so the time limit is checked even
            // when the loop is quiet.
            g_main_context_iteration(nullptr, FALSE);
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; found == nullptr && i < g_list_model_get_n_items(toplevels); ++i) {
                auto* w = GTK_WIDGET(g_list_model_get_item(toplevels, i));
                if (GTK_IS_FILE_CHOOSER_DIALOG(w) && gtk_widget_get_mapped(w)) {
                    found = w;
                }
                // Gives back the reference from g_list_model_get_item. The pointer this method
                // returns is therefore borrowed and holds only while the chooser is open.
                g_object_unref(w);
            }
        }
        return found;
    }
    // Searches the children depth first, since the location-popup signal belongs to the chooser
    // widget inside the dialog and not to the dialog.
    static GtkWidget* chooserWidget(GtkWidget* within) {
        if (GTK_IS_FILE_CHOOSER_WIDGET(within)) {
            return within;
        }
        for (GtkWidget* child = gtk_widget_get_first_child(within); child != nullptr;
             child = gtk_widget_get_next_sibling(child)) {
            if (GtkWidget* found = chooserWidget(child)) {
                return found;
            }
        }
        return nullptr;
    }
    // Chooses as the user would until the answer comes: a chooser still
    // loading its folder on a busy machine may drop what was typed.
    template <class Choose, class Answered>
    static void chooseUntil(const Choose& choose, const Answered& answered) {
        // Two limits: 2 seconds for the answer to one attempt and 60 for all of them, so about 30
        // attempts at most. The answer is checked right before choosing, because the dialog is
        // released once it has answered and the chooser must not be touched after that.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answered() && std::chrono::steady_clock::now() < limit) {
            choose();
            const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!answered() && std::chrono::steady_clock::now() < retry) {
                g_main_context_iteration(nullptr, FALSE);
            }
        }
    }
    // Nothing is escaped here, so this only fits names that need no escaping, such as notes.txt.
    std::string url(const std::string& name) const { return "file://" + (folder / name).string(); }
    std::filesystem::path folder;
};

TEST_F(RealChooser, AnOpenDialogAnswersWithTheChosenFileOrNothingWhenCancelled) {
    FileDialogOptions options;
    options.title = "Pick";
    options.defaultButtonLabel = "Use";
    options.initialDirectory = "file://" + folder.string();
    std::vector<std::optional<std::vector<std::string>>> answers;
    auto answer = [&](std::optional<std::vector<std::string>> urls) { answers.push_back(urls); };

    showOpenDialog(options, {}, window, answer);
    GtkWidget* chooser = openChooser();
    ASSERT_NE(chooser, nullptr) << "no chooser came up";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Pick");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), window);
    // As the user types a path into the chooser's location field.
    chooseUntil(
        [&] {
            g_signal_emit_by_name(chooserWidget(chooser), "location-popup",
                                  (folder / "notes.txt").c_str());
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        },
        [&] { return !answers.empty(); });
    // Exactly one, even if several attempts were made.
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_THAT(*answers[0], testing::ElementsAre(url("notes.txt")));

    showOpenDialog(options, {}, window, answer);
    chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    chooseUntil([&] { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL); },
                [&] { return answers.size() == 2; });
    ASSERT_EQ(answers.size(), 2u);
    // Cancelling gives no list at all, not an empty one.
    EXPECT_FALSE(answers[1].has_value());
}

TEST_F(RealChooser, ASaveDialogAnswersWithTheFolderAndTheNameTyped) {
    FileDialogOptions options;
    options.title = "Save as";
    options.initialDirectory = "file://" + folder.string();
    SaveDialogOptions save;
    save.defaultFileName = "report.txt";
    std::vector<std::optional<std::string>> answers;
    showSaveDialog(options, save, window,
                   [&](std::optional<std::string> saved) { answers.push_back(saved); });
    GtkWidget* chooser = openChooser();
    ASSERT_NE(chooser, nullptr) << "no chooser came up";
    EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)), "report.txt");
    chooseUntil(
        [&] {
            // The name tries both cases of escaping: in the URI the comma stays as it is and the
            // space becomes %20.
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "other, name.txt");
            // Presses the chooser's own accept button, where the open test sends the response
            // itself.
            gtk_widget_activate(
                gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT));
        },
        [&] { return !answers.empty(); });
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    EXPECT_EQ(*answers[0], "file://" + folder.string() + "/other,%20name.txt");
}

}  // namespace
}  // namespace quorvel::gtk
