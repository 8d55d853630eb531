// The settings window on real GTK widgets: its frame shrinks to the
// window's minimum width on every tab, at every text size. Runs under Xvfb.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <string>

#include "core/SettingsKeys.hpp"
#include "desktop/gtk/MountedView.hpp"
#include "desktop/settings/CleaningSettings.hpp"
#include "desktop/ui/Query.hpp"
#include "platform/SettingsStore.hpp"
#include "platform/rt/MainRunLoop.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel {
namespace {

// The temporary home, the loop and the store outlive the view, and the widths are measured on real
// widgets without ever showing the window.
TEST(SettingsWindowWidgets, EveryTabFitsTheMinimumWidth) {
    // Before GTK starts: its font thread reads the environment the home sets.
    testing::TempHome home;
    if (!gtk_init_check()) {
        GTEST_SKIP() << "no display (these tests run under Xvfb)";
    }
    rt::MainRunLoop loop;
    // Work posted to the main executor lands in this loop, which the test turns by hand below.
    rt::setMainExecutor(&loop);
    SettingsStore store(home.path(".config/quorvel-linux/settings.json"));
    SettingsServices services = SettingsServices::live();
    services.home = home.home();
    services.cleaningMode =
        std::make_shared<LinuxCleaningMode>(store, LinuxCleaningMode::Services::live(home.home()));
    {
        // The inner block ends the view while the loop, store and executor it was given still
        // exist.
        CleaningSettings view(loop, store, services);
        GtkWindow* window = GTK_WINDOW(gtk_window_new());
        GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_window_set_child(window, root);
        auto mounted = std::make_unique<gtk::MountedView>(view.host(), root);
        view.host().render();
        for (const char* size : {"medium", "extraLarge"}) {
            store.set(settings::fontSizePreference, std::string(size));
            for (const std::string& tab : CleaningSettings::tabs) {
                // A press that finds no button passes only when that tab is already the selected
                // one.
                ASSERT_TRUE(ui::Query(view.host().tree())
                                .press("○  " + CleaningSettings::tabIcon(tab) + "  " + tab) ||
                            view.selectedTab() == tab);
                // The new text size and tab may post work, so passes run until one finds none and
                // the measure sees settled widgets.
                while (loop.runOnePass() > 0) {
                }
                int minimum = 0;
                // A height of -1 sets no limit, so this is the least width the content needs at
                // whatever height.
                gtk_widget_measure(root, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr,
                                   nullptr);
                EXPECT_LE(minimum, 540) << tab << " at " << size;
            }
        }
        // Unmounted while root still lives: destroying the window releases it.
        mounted.reset();
        gtk_window_destroy(window);
    }
    rt::setMainExecutor(nullptr);
}

}  // namespace
}  // namespace quorvel
