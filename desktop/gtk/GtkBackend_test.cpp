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
// forgets it; a close handler that answers false keeps it open as it was.
TEST(GtkBackend, AClosedWindowReleasesItsContent) {
    if (!gtk_init_check()) {
        GTEST_SKIP() << "no display (these tests run under Xvfb)";
    }
    enum class Handler { none, closes, keepsOpen };
    for (Handler handler : {Handler::none, Handler::closes, Handler::keepsOpen}) {
        SCOPED_TRACE(static_cast<int>(handler));
        // Its own id, so that parallel tests on the same bus each run their own.
        GtkBackend backend{"app.quorvel.BackendTest.p" + std::to_string(getpid()) + "h" +
                           std::to_string(static_cast<int>(handler))};
        GtkWidget* content = nullptr;
        int closeHandled = 0;
        std::size_t windowsAfterClose = 99;
        bool openAfterClose = false;
        backend.runMainLoop([&] {
            // The first window stays, so the application runs on.
            backend.show(backend.createWindow(PixelSize{200, 100}, ""));
            WindowRef window = backend.createWindow(PixelSize{200, 100}, "second");
            content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            g_object_add_weak_pointer(G_OBJECT(content), reinterpret_cast<gpointer*>(&content));
            backend.setChild(window, content);
            if (handler != Handler::none) {
                backend.setCloseHandler(window, [&] {
                    ++closeHandled;
                    return handler == Handler::closes;
                });
            }
            backend.show(window);
            backend.close(window);
            openAfterClose = window->get() != nullptr &&
                             gtk_widget_get_visible(GTK_WIDGET(window->get())) &&
                             content != nullptr;
            windowsAfterClose = backend.windows().size();
            if (GtkWindow* kept = window->get()) {
                gtk_window_destroy(kept);
            }
            g_application_quit(G_APPLICATION(backend.application()));
        });
        EXPECT_EQ(content, nullptr) << "the window's content is still alive";
        EXPECT_EQ(closeHandled, handler == Handler::none ? 0 : 1);
        if (handler == Handler::keepsOpen) {
            EXPECT_TRUE(openAfterClose);
            EXPECT_EQ(windowsAfterClose, 2u);
        } else {
            EXPECT_FALSE(openAfterClose);
            EXPECT_EQ(windowsAfterClose, 1u);
        }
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
