// The overview popup on real GTK 3 widgets, under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TrayState.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::tray {
namespace {

void walk(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
    visit(widget);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next) {
            walk(GTK_WIDGET(child->data), visit);
        }
        g_list_free(children);
    }
}

std::vector<GtkWidget*> named(GtkWidget* root, const char* name) {
    std::vector<GtkWidget*> found;
    walk(root, [&](GtkWidget* widget) {
        if (std::strcmp(gtk_widget_get_name(widget), name) == 0) {
            found.push_back(widget);
        }
    });
    return found;
}

// The three statistics sit on one line: every caption is one line high,
// whatever its letter spacing makes of the words with a space.
TEST(TrayOverview, TheStatisticsCaptionsAndValuesLineUp) {
    if (!gtk_init_check(nullptr, nullptr)) {
        GTEST_SKIP() << "no display (this test runs under Xvfb)";
    }
    quorvel::testing::TempHome home;
    TrayState state;
    state.installDir = home.path("install");
    create_overview(&state);
    gtk_widget_show(state.overview);
    while (!gtk_widget_get_mapped(state.overview) || g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, TRUE);
    }

    const std::vector<GtkWidget*> captions = named(state.overview, "stat-caption");
    const std::vector<GtkWidget*> values = named(state.overview, "stat-value");
    ASSERT_EQ(captions.size(), 3u);
    ASSERT_EQ(values.size(), 3u);
    std::vector<std::string> texts;
    for (GtkWidget* caption : captions) {
        texts.emplace_back(gtk_label_get_text(GTK_LABEL(caption)));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"TODAY", "LAST FREED", "ALL TIME"}));
    auto top = [&](GtkWidget* widget) {
        int x = 0, y = 0;
        EXPECT_TRUE(gtk_widget_translate_coordinates(widget, state.overview, 0, 0, &x, &y));
        return y;
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(texts[i]);
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(captions[i]));
        EXPECT_EQ(pango_layout_get_line_count(layout), 1);
        EXPECT_FALSE(pango_layout_is_ellipsized(layout));
        int textWidth = 0;
        pango_layout_get_pixel_size(layout, &textWidth, nullptr);
        EXPECT_LE(textWidth, gtk_widget_get_allocated_width(captions[i]));
        EXPECT_EQ(gtk_widget_get_allocated_height(captions[i]),
                  gtk_widget_get_allocated_height(captions[0]));
        EXPECT_EQ(top(captions[i]), top(captions[0]));
        EXPECT_EQ(top(values[i]), top(values[0]));
    }
    gtk_widget_destroy(state.overview);
}

}  // namespace
}  // namespace quorvel::tray
