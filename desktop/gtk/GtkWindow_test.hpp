// The fixture of the real-widget tests: GTK on the test's display and one
// window, skipped where there is no display.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "desktop/gtk/GtkWidgetFamilies.hpp"
#include "desktop/ui/Reconciler.hpp"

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

// The window showing a view tree through the adapter's families; counts the
// user's changes that reached a binding.
class RenderTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        families = std::make_unique<GtkWidgetFamilies>([this] { ++userEvents; });
        reconciler = std::make_unique<ui::Reconciler>(*families, window);
    }
    void TearDown() override {
        reconciler.reset();
        WindowTest::TearDown();
    }
    // The widget of the only node in a column.
    GtkWidget* render(ui::Node node) {
        reconciler->render(ui::column({std::move(node)}));
        return gtk_widget_get_first_child(gtk_window_get_child(window));
    }
    std::unique_ptr<GtkWidgetFamilies> families;
    std::unique_ptr<ui::Reconciler> reconciler;
    int userEvents = 0;
};

}  // namespace quorvel::gtk
