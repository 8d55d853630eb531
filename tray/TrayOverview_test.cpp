// The overview popup on real GTK 3 widgets, under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TrayState.hpp"
#include "tests/support/TempHome.hpp"

namespace quorvel::tray {
namespace {

// Visits the widget before its children and goes down depth first, in the order the containers
// list them. A plain label is no container, so the descent ends there.
void walk(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
    visit(widget);
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr; child = child->next) {
            walk(GTK_WIDGET(child->data), visit);
        }
        // The caller owns the list but not the widgets in it, so only the list cells are freed.
        g_list_free(children);
    }
}

// Several widgets may share a name: each stat_cell makes one "stat-caption" and one "stat-value".
// Matches come in walk order, so the same index in both lists means the same cell.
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
    // Must run before create_overview, which makes widgets and needs a screen for its stylesheet.
    // Without a display it returns FALSE instead of ending the process.
    if (!gtk_init_check(nullptr, nullptr)) {
        GTEST_SKIP() << "no display (this test runs under Xvfb)";
    }
    quorvel::testing::TempHome home;
    TrayState state;
    state.installDir = home.path("install");
    // Shown directly, since show_overview would also start a scan and place the window under the
    // pointer.
    create_overview(&state);
    gtk_widget_show(state.overview);
    // Sizes and positions are final only after the queued layout work has run. Once the window is
    // mapped the body is entered only with work pending, so the blocking iteration does not stall.
    while (!gtk_widget_get_mapped(state.overview) || g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, TRUE);
    }

    const std::vector<GtkWidget*> captions = named(state.overview, "stat-caption");
    const std::vector<GtkWidget*> values = named(state.overview, "stat-value");
    // ASSERT leaves the test here on a wrong count, before the loop below indexes up to 2.
    ASSERT_EQ(captions.size(), 3u);
    ASSERT_EQ(values.size(), 3u);
    std::vector<std::string> texts;
    for (GtkWidget* caption : captions) {
        texts.emplace_back(gtk_label_get_text(GTK_LABEL(caption)));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"TODAY", "LAST FREED", "ALL TIME"}));
    // Each cell is a parent of its own, so tops compare only after translation to window
    // coordinates.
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
        // "TODAY" has no space to break at, which makes caption 0 the reference height for the two
        // captions that have one.
        EXPECT_EQ(gtk_widget_get_allocated_height(captions[i]),
                  gtk_widget_get_allocated_height(captions[0]));
        EXPECT_EQ(top(captions[i]), top(captions[0]));
        // A value is packed under its caption, so a caption two lines high would push its value
        // below the others.
        EXPECT_EQ(top(values[i]), top(values[0]));
    }
    gtk_widget_destroy(state.overview);
}

// The shown overview, its widgets drawn on an image of the window's size.
struct DrawnOverview {
    quorvel::testing::TempHome home;
    // create_overview hands this address to the signal handlers, so the state must stay in place
    // and outlive the window. The destructor's body destroys the window before the members go.
    TrayState state;
    cairo_surface_t* image = nullptr;

    DrawnOverview() {
        state.installDir = home.path("install");
        create_overview(&state);
        gtk_widget_show(state.overview);
        while (!gtk_widget_get_mapped(state.overview) || g_main_context_pending(nullptr)) {
            g_main_context_iteration(nullptr, TRUE);
        }
        // One image pixel stands for one widget unit, so coordinates from box() index the image
        // directly.
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                           gtk_widget_get_allocated_width(state.overview),
                                           gtk_widget_get_allocated_height(state.overview));
        cairo_t* cr = cairo_create(image);
        gtk_widget_draw(state.overview, cr);
        cairo_destroy(cr);
        // Finishes pending drawing before at() reads the memory directly.
        cairo_surface_flush(image);
    }
    ~DrawnOverview() {
        cairo_surface_destroy(image);
        gtk_widget_destroy(state.overview);
    }
    // The widget's box in the window.
    GdkRectangle box(GtkWidget* widget) const {
        GdkRectangle area{0, 0, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget)};
        EXPECT_TRUE(
            gtk_widget_translate_coordinates(widget, state.overview, 0, 0, &area.x, &area.y));
        return area;
    }
    // The pixel's red, green and blue.
    std::array<int, 3> at(int x, int y) const {
        // Rows are a stride apart, which may exceed four bytes times the width. Neither coordinate
        // is checked, so callers must keep both inside the image.
        const unsigned char* row =
            cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
        // The pixel is one native-endian word with alpha on top, so the shifts hold for either
        // byte order: 0xff1b1f20 gives 27, 31, 32.
        const auto pixel = *reinterpret_cast<const std::uint32_t*>(row + 4 * x);
        return {int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
    }
};

// The "✕" is a glyph on the popup's own background, whatever the theme gives
// buttons: around its label nothing of the button is drawn (no outline, inset
// light or shadow), also a little outside the button's box.
TEST(TrayOverview, TheDismissButtonDrawsNothingButItsGlyph) {
    if (!gtk_init_check(nullptr, nullptr)) {
        GTEST_SKIP() << "no display (this test runs under Xvfb)";
    }
    DrawnOverview drawn;
    const std::vector<GtkWidget*> dismiss = named(drawn.state.overview, "overview-dismiss");
    ASSERT_EQ(dismiss.size(), 1u);
    const GdkRectangle button = drawn.box(dismiss.front());
    const GdkRectangle glyph = drawn.box(gtk_bin_get_child(GTK_BIN(dismiss.front())));
    // The window background #1b1f20 from kStylesheet; the two must change together.
    const std::array<int, 3> background = {0x1b, 0x1f, 0x20};
    std::vector<std::string> marked;
    // With 3, a button at x 300 and 30 wide is scanned from 297 to 332.
    constexpr int kAround = 3;
    for (int y = std::max(0, button.y - kAround); y < button.y + button.height + kAround; ++y) {
        for (int x = button.x - kAround; x < button.x + button.width + kAround; ++x) {
            const bool onGlyph = x >= glyph.x && x < glyph.x + glyph.width && y >= glyph.y &&
                                 y < glyph.y + glyph.height;
            // The label's whole box is left out, not just the inked pixels; x is also clipped here
            // to the image's sides.
            if (onGlyph || x < 0 || x >= cairo_image_surface_get_width(drawn.image)) {
                continue;
            }
            const std::array<int, 3> pixel = drawn.at(x, y);
            for (std::size_t c = 0; c < 3; ++c) {
                // Allows 2 steps of rounding per channel: red passes from 25 to 29. The break
                // records a pixel once even if several channels differ.
                if (std::abs(pixel[c] - background[c]) > 2) {
                    marked.push_back(std::to_string(x) + "," + std::to_string(y));
                    break;
                }
            }
        }
    }
    // The message is built only when the check fails, so front() then has an element to return.
    EXPECT_TRUE(marked.empty()) << marked.size() << " pixels, the first at " << marked.front();
}

}  // namespace
}  // namespace quorvel::tray
