// The backend's windows in a running application on the test's display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

#include "desktop/gtk/GtkBackend.hpp"

namespace quorvel::gtk {
namespace {

// A window closed by the user or by the program lets its content go at once,
// with whatever the content keeps alive (a window's view), and the backend
// forgets it.
TEST(GtkBackend, AClosedWindowReleasesItsContent) {
    if (!gtk_init_check()) {
        GTEST_SKIP() << "no display (these tests run under Xvfb)";
    }
    for (bool withCloseHandler : {false, true}) {
        SCOPED_TRACE(withCloseHandler ? "with a close handler" : "without a close handler");
        // Its own id, so that parallel tests on the same bus each run their own.
        GtkBackend backend{"app.quorvel.BackendTest.p" + std::to_string(getpid()) +
                           (withCloseHandler ? "h" : "")};
        GtkWidget* content = nullptr;
        bool closeHandled = false;
        std::size_t windowsAfterClose = 99;
        backend.runMainLoop([&] {
            // The first window stays, so the application runs on.
            backend.show(backend.createWindow(PixelSize{200, 100}, ""));
            WindowRef window = backend.createWindow(PixelSize{200, 100}, "second");
            content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            g_object_add_weak_pointer(G_OBJECT(content), reinterpret_cast<gpointer*>(&content));
            backend.setChild(window, content);
            if (withCloseHandler) {
                backend.setCloseHandler(window, [&] { closeHandled = true; });
            }
            backend.show(window);
            backend.close(window);
            EXPECT_EQ(window->get(), nullptr);
            windowsAfterClose = backend.windows().size();
            g_application_quit(G_APPLICATION(backend.application()));
        });
        EXPECT_EQ(content, nullptr) << "the closed window's content is still alive";
        EXPECT_EQ(closeHandled, withCloseHandler);
        EXPECT_EQ(windowsAfterClose, 1u);
    }
}

// Every window is dark, and the theme loads once: settings made once a
// backend exists prefer the dark variant from their construction, and the
// first activation does not choose it again (each choice loads the theme).
TEST(GtkBackend, SettingsPreferTheDarkThemeFromTheirConstruction) {
    if (!gtk_init_check()) {
        GTEST_SKIP() << "no display (these tests run under Xvfb)";
    }
    GtkBackend backend{"app.quorvel.BackendTest.p" + std::to_string(getpid()) + "d"};
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_NE(settings, nullptr);
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark);

    int choices = 0;
    const gulong counting =
        g_signal_connect_swapped(settings, "notify::gtk-application-prefer-dark-theme",
                                 G_CALLBACK(+[](int* count) { ++*count; }), &choices);
    backend.runMainLoop([&] {
        backend.show(backend.createWindow(PixelSize{200, 100}, ""));
        g_application_quit(G_APPLICATION(backend.application()));
    });
    g_signal_handler_disconnect(settings, counting);
    EXPECT_EQ(choices, 0);
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark);
}

}  // namespace
}  // namespace quorvel::gtk
