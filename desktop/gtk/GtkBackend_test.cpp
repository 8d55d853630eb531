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

}  // namespace
}  // namespace quorvel::gtk
