// Windows of the backend on a real display: their content keeps the size
// the program gives it, with or without the application's menu bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "desktop/gtk/GtkBackend.hpp"
#include "desktop/gtk/GtkMenus.hpp"

namespace quorvel::gtk {
namespace {

// Starts a GtkBackend with a registered application for each test and tears it down afterwards.
// The tests drive the real GTK main loop, so sizes are read from laid-out widgets, not from what
// was asked for.
class BackendWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check()) {
            GTEST_SKIP() << "no display (these tests run under Xvfb)";
        }
        // The process id in the application id keeps two runs at once apart: GApplication lets one
        // process own an id, and a second would register as a remote of the first.
        backend =
            std::make_unique<GtkBackend>("app.quorvel.MenuBarTest.p" + std::to_string(getpid()));
        ASSERT_TRUE(
            g_application_register(G_APPLICATION(backend->application()), nullptr, nullptr));
    }
    void TearDown() override {
        // SetUp leaves this null when it skips, and TearDown still runs.
        if (backend) {
            for (const WindowRef& window : backend->windows()) {
                if (GtkWindow* w = window->get()) {
                    gtk_window_destroy(w);
                }
            }
        }
        backend.reset();
    }
    // The content's allocated height once the window's menu bar is laid
    // out as shown and the content reaches `expected` (or the last one seen
    // within five seconds).
    static int contentHeight(const WindowRef& window, int expected) {
        GtkWidget* root = GTK_WIDGET(window->root);
        // Waiting for the content alone could stop too soon: it may have the expected height
        // before the bar is laid out. Both sides of the bar's comparison are 0 when no bar shows.
        auto settled = [&] {
            int bar = 0;
            for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window->get()));
                 child != nullptr; child = gtk_widget_get_next_sibling(child)) {
                if (GTK_IS_POPOVER_MENU_BAR(child)) {
                    bar = gtk_widget_get_height(child);
                }
            }
            return bar == menuBarHeight(window->get(), gtk_widget_get_width(root)) &&
                   gtk_widget_get_height(root) == expected;
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!settled() && std::chrono::steady_clock::now() < limit) {
            // Does not block, so the deadline is checked even when no event arrives.
            g_main_context_iteration(nullptr, FALSE);
        }
        return gtk_widget_get_height(root);
    }
    void setMenu(bool on) {
        std::vector<std::pair<std::string, std::vector<ui::MenuItem>>> menus;
        if (on) {
            menus.push_back({"File", {ui::menuButton("Quit", [] {})}});
        }
        setApplicationMenu(backend->application(), menus, {});
    }
    std::unique_ptr<GtkBackend> backend;
};

TEST_F(BackendWindows, TheContentKeepsItsSizeWhileTheMenuBarComesAndGoes) {
    setMenu(false);  // as the program starts
    WindowRef window = backend->createWindow(std::nullopt, "main");
    backend->setChild(window, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    backend->setSize(window, {740, 900});
    backend->show(window);
    EXPECT_EQ(contentHeight(window, 900), 900);

    setMenu(true);
    // Without a bar of some height the next checks would pass without proving anything.
    ASSERT_GT(menuBarHeight(window->get(), 740), 0);
    EXPECT_EQ(contentHeight(window, 900), 900);

    backend->setSize(window, {700, 800});
    EXPECT_EQ(contentHeight(window, 800), 800);
    int width = 0, height = 0;
    // The default size covers the bar too: with a bar of 25 the window asks for 825 to leave the
    // content 800.
    gtk_window_get_default_size(window->get(), &width, &height);
    EXPECT_EQ(height, 800 + menuBarHeight(window->get(), 700));

    setMenu(false);
    EXPECT_EQ(menuBarHeight(window->get(), 700), 0);
    EXPECT_EQ(contentHeight(window, 800), 800);
}

}  // namespace
}  // namespace quorvel::gtk
