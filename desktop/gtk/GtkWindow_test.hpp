// The fixture of the real-widget tests: GTK on the test's display and one
// window, skipped where there is no display.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace quorvel::gtk {

class WindowTest : public ::testing::Test {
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
            window = nullptr;
        }
    }
    GtkWindow* window = nullptr;
};

}  // namespace quorvel::gtk
