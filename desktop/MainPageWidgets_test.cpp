// The main page on real GTK widgets: the texts a user reads and the classes
// the button walker gives the clean, toolbar and inline buttons, for a home
// with npm and pip caches and one project. Runs under Xvfb.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/FileScanRule.hpp"
#include "core/FileScanSnapshot.hpp"
#include "core/ProjectArtifact.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"
#include "desktop/gtk/FatalWarnings_test.hpp"
#include "desktop/gtk/MountedView.hpp"
#include "desktop/gtk/ShownTexts_test.hpp"
#include "desktop/gtk/Tooltips.hpp"
#include "desktop/main/AppDataSheets.hpp"
#include "desktop/main/CleanupFlow.hpp"
#include "desktop/main/CleanupResultSheet.hpp"
#include "desktop/main/CleanupReviewSheet.hpp"
#include "desktop/main/CleanupSheets.hpp"
#include "desktop/main/ProjectInfoSheet.hpp"
#include "desktop/main/RunningAppSheet.hpp"
#include "desktop/main/ScanDashboardActions.hpp"
#include "desktop/main/ScanDashboardModel.hpp"
#include "desktop/main/ScanDashboardPage.hpp"
#include "desktop/main/SelectionWarningSheet.hpp"
#include "platform/Paths.hpp"
#include "platform/rt/MainRunLoop.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t kGB = 1'000'000'000;

void walk(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
    visit(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        walk(child, visit);
    }
}

std::vector<std::string> labels(GtkWidget* root) {
    std::vector<std::string> texts;
    walk(root, [&texts](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget)) {
            texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        }
    });
    return texts;
}

GtkWidget* buttonLabelled(GtkWidget* root, const std::string& label) {
    GtkWidget* found = nullptr;
    walk(root, [&](GtkWidget* widget) {
        if (found == nullptr && GTK_IS_BUTTON(widget) && !GTK_IS_CHECK_BUTTON(widget)) {
            const char* text = gtk_button_get_label(GTK_BUTTON(widget));
            if (text != nullptr && label == text) {
                found = widget;
            }
        }
    });
    return found;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Hides a window at the end of a test, while the model and the view it
// shows still live: GTK tells the page that the pointer left it as the
// window goes.
struct HiddenAtEnd {
    GtkWindow* window;
    ~HiddenAtEnd() { gtk_widget_set_visible(GTK_WIDGET(window), FALSE); }
};

class MainPageWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        // GTK keeps accessible names only with an accessibility backend.
        setenv("GTK_A11Y", "test", 1);
        if (!gtk_init_check()) {
            GTEST_SKIP() << "no display (these tests run under Xvfb)";
        }
        application = gtk_application_new("app.quorvel.PageTest", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
        g_application_set_default(G_APPLICATION(application));
        window = GTK_WINDOW(gtk_application_window_new(application));
        gtk_window_set_default_size(window, 740, 900);
    }
    void TearDown() override {
        if (window != nullptr) {
            gtk_window_destroy(window);
        }
        if (application != nullptr) {
            g_application_set_default(nullptr);
            g_object_unref(application);
        }
    }
    GtkApplication* application = nullptr;
    GtkWindow* window = nullptr;
};

// The window's settle as these pages make it: the walk, for a change that
// asks for it (the rest of the work they never run), then the render.
std::function<void(ScanDashboardEffects)> settling(std::function<void()> walk,
                                                   std::function<void()> render) {
    return
        [walk = std::move(walk), render = std::move(render)](const ScanDashboardEffects& effects) {
            for (const ScanDashboardEffect& effect : effects) {
                if (std::holds_alternative<scan_effect::NameDisclosures>(effect) && walk) {
                    walk();
                }
            }
            if (render) {
                render();
            }
        };
}

TEST_F(MainPageWidgets, CachesAndAProjectShowTheirTextsAndButtonClasses) {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.services.now = [] { return Date{800'000'000}; };
    model.stateForTesting().scan.launched = true;  // as once the launch has answered
    const ProjectArtifact modules("/home/u/work/app/node_modules", "/home/u/work/app",
                                  "/home/u/work/app");
    model.stateForTesting().snapshots = {
        FileScanSnapshot(FileScanRule("node.npm", "Node.js", "npm cache", "Downloaded packages.",
                                      {"~/.npm"}, true),
                         {"/home/u/.npm"}, 2 * kGB, true),
        FileScanSnapshot(FileScanRule("python.pip", "Python", "pip cache", "Downloaded wheels.",
                                      {"~/.cache/pip"}, true),
                         {"/home/u/.cache/pip"}, kGB, false),
        FileScanSnapshot(
            FileScanRule("project." + modules.path, "Project Artifacts", "node_modules",
                         "Reinstall with npm install.", {modules.path}, false, true, modules),
            {modules.path}, 3 * kGB, false),
    };
    model.stateForTesting().freeDiskBytes = 40 * kGB;

    rt::MainRunLoop loop;
    ScanDashboardActions actions;
    ui::Host host(loop, [&] { return ScanDashboardPage::page(model, actions); });
    actions = ScanDashboardActions::onModel(
        model, settling([] { quorvel_schedule_disclosure_names(); }, [&host] { host.render(); }));
    gtk::MountedView view(host, GTK_WIDGET(window));
    const HiddenAtEnd hidden{window};
    host.render();
    gtk_window_present(window);
    quorvel_schedule_disclosure_names();
    while (g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, FALSE);
    }

    GtkWidget* root = GTK_WIDGET(window);
    const auto texts = labels(root);
    const std::string two = ScanDashboardModel::format(2 * kGB);
    for (const std::string& expected :
         {std::string("SELECTED TO CLEAN"), two,
          "of " + ScanDashboardModel::format(6 * kGB) + " on disk", std::string("Node.js"),
          std::string("Python"), std::string("Project Artifacts"), std::string("npm cache"),
          std::string("SAFE"), std::string("1 project \u00B7 active and inactive"),
          std::string("app"), std::string("/home/u/work/app"),
          "Total saved: " + ScanDashboardModel::format(0),
          ScanDashboardModel::format(40 * kGB) + " free on disk"}) {
        EXPECT_TRUE(contains(texts, expected)) << expected;
    }

    struct Keyed {
        std::string label, cssClass;
    };
    for (const Keyed& keyed : std::vector<Keyed>{{"\U0001F5D1  Clean " + two, "quorvel-clean"},
                                                 {"\u21BB\nRescan", "quorvel-tool"},
                                                 {"\u25F7\nHistory", "quorvel-tool"},
                                                 {"\u2699\nSettings", "quorvel-tool"},
                                                 {"Unselect All", "quorvel-inline"},
                                                 {"\u203A", "quorvel-inline"},
                                                 {"\u24D8", "quorvel-inline"}}) {
        GtkWidget* button = buttonLabelled(root, keyed.label);
        ASSERT_NE(button, nullptr) << keyed.label;
        EXPECT_TRUE(gtk_widget_has_css_class(button, keyed.cssClass.c_str())) << keyed.label;
    }
    EXPECT_TRUE(gtk_widget_get_sensitive(buttonLabelled(root, "\U0001F5D1  Clean " + two)));

    // A long tool name fits its place, in the leaders and on its card alike:
    // it never runs into the bar beside it.
    int longNames = 0;
    walk(root, [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget) &&
            std::string(gtk_label_get_text(GTK_LABEL(widget))) == "Project Artifacts") {
            ++longNames;
            int textWidth = 0;
            pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(widget)), &textWidth,
                                        nullptr);
            EXPECT_LE(textWidth, gtk_widget_get_width(widget));
        }
    });
    EXPECT_GE(longNames, 2);

    // The walker shows a partly selected group as mixed, and a row box as it is.
    int mixed = 0, checked = 0;
    walk(root, [&](GtkWidget* widget) {
        if (GTK_IS_CHECK_BUTTON(widget)) {
            mixed += gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(widget)) ? 1 : 0;
            checked += gtk_check_button_get_active(GTK_CHECK_BUTTON(widget)) ? 1 : 0;
        }
    });
    EXPECT_EQ(mixed, 0);    // Node.js holds one row, all selected
    EXPECT_EQ(checked, 2);  // its group box and its row

    // Opening the project draws its folder line.
    g_signal_emit_by_name(buttonLabelled(root, "\u203A"), "clicked");
    while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_NE(buttonLabelled(root, "\u2304"), nullptr);
    EXPECT_TRUE(contains(labels(root), "Reinstall with npm install."));

    // A picture of the window for a person to look at, when asked for.
    if (const char* shot = std::getenv("QUORVEL_PAGE_SHOT"); shot != nullptr) {
        GdkPaintable* paintable = gtk_widget_paintable_new(root);
        const int width = gtk_widget_get_width(root), height = gtk_widget_get_height(root);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, width, height);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        if (node != nullptr) {
            GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
            GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
            gdk_texture_save_to_png(texture, shot);
            g_object_unref(texture);
            gsk_render_node_unref(node);
        }
        g_object_unref(paintable);
    }
}

GtkWidget* checkBoxWithTooltip(GtkWidget* root, const std::string& tooltip) {
    GtkWidget* found = nullptr;
    walk(root, [&](GtkWidget* widget) {
        const char* text = gtk::tooltipText(widget);
        if (found == nullptr && GTK_IS_CHECK_BUTTON(widget) && text != nullptr && tooltip == text) {
            found = widget;
        }
    });
    return found;
}

bool accessibleLabelIs(GtkWidget* widget, const char* label) {
    char* wrong = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget),
                                                     GTK_ACCESSIBLE_PROPERTY_LABEL, label);
    g_free(wrong);
    return wrong == nullptr;
}

// Two Node.js caches, one of them selected, and one project.
ScanDashboardModel twoCachesAndAProject() {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.services.now = [] { return Date{800'000'000}; };
    const ProjectArtifact modules("/home/u/work/app/node_modules", "/home/u/work/app",
                                  "/home/u/work/app");
    model.stateForTesting().snapshots = {
        FileScanSnapshot(FileScanRule("node.npm", "Node.js", "npm Cache", "Downloaded packages.",
                                      {"~/.npm"}, true),
                         {"/home/u/.npm"}, 2 * kGB, true),
        FileScanSnapshot(FileScanRule("node.pnpm", "Node.js", "pnpm Store", "Downloaded packages.",
                                      {"~/.pnpm-store"}, true),
                         {"/home/u/.pnpm-store"}, kGB, false),
        FileScanSnapshot(
            FileScanRule("project." + modules.path, "Project Artifacts", "node_modules",
                         "Reinstall with npm install.", {modules.path}, false, true, modules),
            {modules.path}, 3 * kGB, false),
    };
    return model;
}

// A change asks for the walk before it asks for its render, as a published
// scan batch does: the walk still styles the widgets of that render.
TEST_F(MainPageWidgets, TheWalkAskedForWithAChangeFollowsItsRender) {
    ScanDashboardModel model = twoCachesAndAProject();

    rt::MainRunLoop loop;
    ScanDashboardActions actions;
    ui::Host host(loop, [&] { return ScanDashboardPage::page(model, actions); });
    actions = ScanDashboardActions::onModel(
        model, settling([&host] { host.askAfterRender(); }, [&host] { host.markDirty(); }));
    host.setAfterRender(quorvel_walk_disclosure_names);
    gtk::MountedView view(host, GTK_WIDGET(window));
    const HiddenAtEnd hidden{window};
    host.render();
    gtk_window_present(window);
    quorvel_schedule_disclosure_names();
    auto settle = [&] {
        while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
            g_main_context_iteration(nullptr, FALSE);
        }
    };
    settle();
    GtkWidget* root = GTK_WIDGET(window);
    GtkWidget* group = checkBoxWithTooltip(root, "Partially selected in Node.js");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(group)));

    // The only selected row goes: the walk is asked for first, the render after.
    host.askAfterRender();
    (void)model.applySelection({"node.npm"}, false);
    host.markDirty();
    settle();
    ASSERT_EQ(checkBoxWithTooltip(root, "Select all in Node.js"), group);
    EXPECT_FALSE(gtk_check_button_get_inconsistent(GTK_CHECK_BUTTON(group)));

    // Opening the project relabels its disclosure, and GTK names it by the
    // new glyph: the walk names it again.
    GtkWidget* disclosure = buttonLabelled(root, "\u203A");
    ASSERT_NE(disclosure, nullptr);
    EXPECT_TRUE(accessibleLabelIs(disclosure, "Expand"));
    g_signal_emit_by_name(disclosure, "clicked");
    settle();
    ASSERT_EQ(buttonLabelled(root, "\u2304"), disclosure);
    EXPECT_TRUE(accessibleLabelIs(disclosure, "Collapse"));

    // Closed and opened again by renders no walk followed: the next walk
    // names it again, though it last gave the same name.
    model.stateForTesting().expandedProjects.clear();
    host.render();
    model.stateForTesting().expandedProjects.insert("/home/u/work/app");
    host.render();
    settle();
    ASSERT_EQ(buttonLabelled(root, "\u2304"), disclosure);
    host.askAfterRender();
    settle();
    EXPECT_TRUE(accessibleLabelIs(disclosure, "Collapse"));
}

// A keyboard user walks the rows with Tab and back with Shift+Tab, faster
// than the window lays out: each focused box's whole row is in view, never
// cut off by the scroll area's lower edge above the footer, or its upper one.
TEST_F(MainPageWidgets, TheFocusedRowIsScrolledFullyIntoView) {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.services.now = [] { return Date{800'000'000}; };
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        model.stateForTesting().snapshots.push_back(
            FileScanSnapshot(FileScanRule("tool.cache" + n, "Tool " + std::to_string(i / 2),
                                          "cache " + n, "Downloaded packages.", {"~/.c" + n}, true),
                             {"/home/u/.c" + n}, kGB, true));
    }
    rt::MainRunLoop loop;
    ScanDashboardActions actions;
    ui::Host host(loop, [&] { return ScanDashboardPage::page(model, actions); });
    actions = ScanDashboardActions::onModel(model, settling({}, [&host] { host.markDirty(); }));
    gtk::MountedView view(host, GTK_WIDGET(window));
    const HiddenAtEnd hidden{window};
    host.render();
    gtk_window_present(window);
    while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
        g_main_context_iteration(nullptr, FALSE);
    }

    GtkWidget* scrolled = nullptr;
    std::vector<GtkWidget*> boxes;
    walk(GTK_WIDGET(window), [&](GtkWidget* widget) {
        if (scrolled == nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
            scrolled = widget;
        }
        if (GTK_IS_CHECK_BUTTON(widget)) {
            boxes.push_back(widget);
        }
    });
    ASSERT_NE(scrolled, nullptr);
    ASSERT_EQ(boxes.size(), 18u);  // a box for each group and each row
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    ASSERT_EQ(gtk_adjustment_get_value(vertical), 0);
    ASSERT_GT(gtk_adjustment_get_upper(vertical), 1.5 * gtk_adjustment_get_page_size(vertical));
    // Each box's row (its parent) as laid out unscrolled.
    struct Place {
        GtkWidget* box;
        double top, bottom;
    };
    std::vector<Place> places;
    for (GtkWidget* box : boxes) {
        graphene_rect_t row;
        ASSERT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_parent(box), viewport, &row));
        places.push_back({box, row.origin.y, row.origin.y + row.size.height});
    }
    auto walkInOrder = [&](const std::vector<Place>& order, const char* direction) {
        for (const Place& place : order) {
            gtk_widget_grab_focus(place.box);
            const double value = gtk_adjustment_get_value(vertical);
            const double page = gtk_adjustment_get_page_size(vertical);
            EXPECT_GE(place.top, value) << direction << " row at " << place.top;
            EXPECT_LE(place.bottom, value + page) << direction << " row at " << place.top;
        }
    };
    walkInOrder(places, "forward");
    walkInOrder({places.rbegin(), places.rend()}, "backward");
}

// A tool without an icon file shows its glyph on a 26-point tile: at the
// largest text size three letters ("PHP"), two capitals and the wide
// keyboard sign still fit it.
TEST_F(MainPageWidgets, GlyphsFitTheirTilesAtEveryTextSize) {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.services.now = [] { return Date{800'000'000}; };
    for (const char* tool : {"PHP", "Copilot CLI", "Go", "Python", ".NET", "Editors"}) {
        const std::string id = std::string("tool.") + tool;
        model.stateForTesting().snapshots.push_back(FileScanSnapshot(
            FileScanRule(id, tool, "Cache", "Downloaded packages.", {"~/." + id}, true),
            {"/home/u/." + id}, kGB, false));
    }
    rt::MainRunLoop loop;
    ScanDashboardActions actions;
    ui::Host host(loop, [&] { return ScanDashboardPage::page(model, actions); });
    actions = ScanDashboardActions::onModel(model, settling({}, [&host] { host.markDirty(); }));
    gtk::MountedView view(host, GTK_WIDGET(window));
    const HiddenAtEnd hidden{window};
    gtk_window_set_default_size(window, 620, 900);
    gtk_window_present(window);
    for (const char* size : {"medium", "extraLarge"}) {
        model.stateForTesting().fontSizePreference = size;
        host.render();
        while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
            g_main_context_iteration(nullptr, FALSE);
        }
        int glyphs = 0;
        walk(GTK_WIDGET(window), [&](GtkWidget* widget) {
            if (!GTK_IS_LABEL(widget) || gtk_widget_get_width(widget) != 26) {
                return;
            }
            ++glyphs;
            int textWidth = 0;
            pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(widget)), &textWidth,
                                        nullptr);
            EXPECT_LE(textWidth, 26 - 2) << gtk_label_get_text(GTK_LABEL(widget)) << " at " << size;
        });
        EXPECT_GE(glyphs, 6) << size;  // the cards', and the leaders' too
    }
}

// The first shown label with exactly this text, or null.
GtkWidget* labelWithText(GtkWidget* root, const std::string& text) {
    GtkWidget* found = nullptr;
    walk(root, [&](GtkWidget* widget) {
        if (found == nullptr && GTK_IS_LABEL(widget) &&
            text == gtk_label_get_text(GTK_LABEL(widget))) {
            found = widget;
        }
    });
    return found;
}

graphene_rect_t boundsIn(GtkWidget* widget, GtkWidget* root) {
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget, root, &bounds));
    return bounds;
}

bool sameBounds(graphene_rect_t a, graphene_rect_t b) {
    return graphene_rect_equal(&a, &b);
}

// Where a label's text begins, across the window.
double textLeft(GtkWidget* label, GtkWidget* root) {
    int x = 0, y = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), nullptr, &logical);
    graphene_point_t at = GRAPHENE_POINT_INIT(float(x + logical.x), 0), out;
    EXPECT_TRUE(gtk_widget_compute_point(label, root, &at, &out));
    return out.x;
}

int lineCount(GtkWidget* label) {
    return pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label)));
}

bool shortened(GtkWidget* label) {
    return pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)));
}

// Three frames of the widget's clock, each laying out what changed before
// it: a geometry read after them is the one shown.
void framesPass(GtkWidget* widget) {
    int ticks = 0;
    const guint id = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &ticks, nullptr);
    while (ticks < 3) {
        g_main_context_iteration(nullptr, TRUE);
    }
    gtk_widget_remove_tick_callback(widget, id);
    while (g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, FALSE);
    }
}

// The page of a model in a window of its own, as the program shows it, with
// the control style and the walk: it lives no longer than its window, which
// hides while the model and the view still live (GTK tells the page that the
// pointer left it as the window goes).
struct ShownPage {
    ShownPage(GtkApplication* application, ScanDashboardModel& model, int width, int height)
        : window(GTK_WINDOW(gtk_application_window_new(application))), host(loop, [&model, this] {
              ui::Node page = ScanDashboardPage::page(model, actions);
              if (attach) {
                  attach(page);
              }
              return page;
          }) {
        gtk_window_set_default_size(window, width, height);
        actions = ScanDashboardActions::onModel(model, settling(
                                                           [this] {
                                                               if (walk) {
                                                                   walk();
                                                               }
                                                           },
                                                           [this] { host.markDirty(); }));
        quorvel_install_control_style();
        view.emplace(host, GTK_WIDGET(window));
        host.render();
        gtk_window_present(window);
        quorvel_schedule_disclosure_names();
    }
    ~ShownPage() {
        gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
        view.reset();
        gtk_window_destroy(window);
    }
    GtkWidget* root() const { return GTK_WIDGET(window); }
    // What a change that asks for the walk does; none: nothing.
    std::function<void()> walk;
    // What the window adds to its page (its sheets); none: nothing.
    std::function<void(ui::Node&)> attach;
    // Renders, then lets frames pass so that GTK lays out what changed.
    void settle() {
        host.markDirty();
        while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
            g_main_context_iteration(nullptr, FALSE);
        }
        framesPass(root());
    }

    GtkWindow* window;
    rt::MainRunLoop loop;
    ScanDashboardActions actions;
    ui::Host host;
    std::optional<gtk::MountedView> view;
};

// A screen reader names each check box by its row or group, and each
// toolbar button by its word without the glyph above it, also after the
// walk has keyed the buttons and after a relabelling render.
TEST_F(MainPageWidgets, ScreenReadersHearCheckBoxesAndToolbarButtonsByName) {
    ScanDashboardModel model = twoCachesAndAProject();
    model.stateForTesting().scan.launched = true;
    model.stateForTesting().expandedProjects.insert("/home/u/work/app");

    ShownPage page(application, model, 740, 900);
    page.host.setAfterRender(quorvel_walk_disclosure_names);
    page.walk = [&page] { page.host.askAfterRender(); };
    auto settle = [&page] { page.settle(); };
    auto expectNames = [&] {
        GtkWidget* root = page.root();
        std::vector<GtkWidget*> boxes;
        walk(root, [&](GtkWidget* widget) {
            if (GTK_IS_CHECK_BUTTON(widget)) {
                boxes.push_back(widget);
            }
        });
        // In reading order: the tool's group, its rows, the projects' card,
        // the project and its folder.
        const std::vector<const char*> names = {"Node.js",           "npm Cache", "pnpm Store",
                                                "Project Artifacts", "app",       "node_modules"};
        ASSERT_EQ(boxes.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_TRUE(accessibleLabelIs(boxes[i], names[i])) << names[i];
        }
        for (const auto& [label, name] :
             std::vector<std::pair<std::string, const char*>>{{"\u21BB\nRescan", "Rescan"},
                                                              {"\u25F7\nHistory", "History"},
                                                              {"\u2699\nSettings", "Settings"}}) {
            GtkWidget* button = buttonLabelled(root, label);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(accessibleLabelIs(button, name)) << name;
            EXPECT_TRUE(gtk_widget_has_css_class(button, "quorvel-tool")) << name;
        }
    };
    settle();
    expectNames();

    // A scan disables the rescan button and retells its tooltip; the names stay.
    model.stateForTesting().scan.running = true;
    page.host.askAfterRender();
    settle();
    expectNames();
}

// What a screen reader calls a widget (GTK's test backend tells it when
// asked to check another name).
std::string accessibleLabel(GtkWidget* widget) {
    char* actual = gtk_test_accessible_check_property(
        GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, "\x01 no name");
    std::string label = actual != nullptr ? actual : "";
    g_free(actual);
    return label;
}

// The cards of tools whose app data can be removed each have a "Clean…"
// button: a screen reader tells them apart by their row, and every push
// button of the window by its name, also after the walk.
TEST_F(MainPageWidgets, ScreenReadersHearEveryPushButtonOfTheWindowByAName) {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.services.now = [] { return Date{800'000'000}; };
    model.stateForTesting().scan.launched = true;
    for (const char* tool : {"Node.js", "Python", "Rust", "Java", "Docker", "Podman"}) {
        const std::string id = std::string("tool.") + tool;
        model.stateForTesting().snapshots.push_back(FileScanSnapshot(
            FileScanRule(id, tool, "Cache", "Downloaded packages.", {"~/." + id}, true),
            {"/home/u/." + id}, kGB, true));
    }
    ShownPage page(application, model, 740, 900);
    page.host.setAfterRender(quorvel_walk_disclosure_names);
    page.walk = [&page] { page.host.askAfterRender(); };
    quorvel_schedule_disclosure_names();
    page.settle();

    std::vector<std::string> cleanNames;
    std::map<std::string, int> names;
    walk(page.root(), [&](GtkWidget* widget) {
        if (!GTK_IS_BUTTON(widget) || GTK_IS_CHECK_BUTTON(widget) ||
            !gtk_widget_get_mapped(widget)) {
            return;
        }
        const std::string name = accessibleLabel(widget);
        ++names[name];
        const char* label = gtk_button_get_label(GTK_BUTTON(widget));
        if (label != nullptr && std::string(label) == "Clean\u2026") {
            cleanNames.push_back(name);
        }
    });
    std::sort(cleanNames.begin(), cleanNames.end());
    EXPECT_EQ(cleanNames, (std::vector<std::string>{
                              "Remove Docker CLI user data", "Remove Java build data",
                              "Remove Node.js user data", "Remove Podman CLI configuration data",
                              "Remove Python package data", "Remove Rust user toolchains data"}));
    for (const auto& [name, count] : names) {
        EXPECT_EQ(count, 1) << name;
        EXPECT_FALSE(name.empty());
    }
}

// At the narrowest and the ideal width, at the default and the largest text:
// the header holds still while a cleanup runs and while the review note
// comes and goes, "Unselect All" lines up with the texts above it, the note
// reads whole, and the footer keeps the last clean on one line beside its
// button.
TEST_F(MainPageWidgets, TheHeaderAndFooterHoldStillAndReadWhole) {
    for (const int width : {620, 740}) {
        for (const char* size : {"medium", "extraLarge"}) {
            SCOPED_TRACE(std::to_string(width) + " " + size);
            ScanDashboardModel model{ScanDashboardServices{}};
            model.services.home = "/home/u";
            model.services.now = [] { return Date{800'000'000}; };
            model.stateForTesting().scan.launched = true;
            model.stateForTesting().fontSizePreference = size;
            model.stateForTesting().snapshots = {
                FileScanSnapshot(FileScanRule("node.npm", "Node.js", "npm cache",
                                              "Downloaded packages.", {"~/.npm"}, true),
                                 {"/home/u/.npm"}, 4'600'000'000, true),
            };
            model.stateForTesting().freeDiskBytes = 32'500'000'000;
            model.stateForTesting().totalSavedBytes = 526'400'000;
            CleanupRecord record;
            record.mode = CleanupMode::trash;
            CleanupRecord::Item moved;
            moved.estimatedBytes = 922'200'000;
            moved.state = CleanupRecord::State::trashed;
            record.items = {moved};
            model.stateForTesting().lastCleanRecord = CleanupRecordSummary::of(record);

            [&] {
                ShownPage page(application, model, width, 600);
                GtkWidget* root = page.root();
                auto settle = [&page] { page.settle(); };
                settle();
                GtkWidget* scrolled = nullptr;
                walk(root, [&](GtkWidget* widget) {
                    if (scrolled == nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
                        scrolled = widget;
                    }
                });
                ASSERT_NE(scrolled, nullptr);
                auto pageTop = [&] { return boundsIn(scrolled, root).origin.y; };

                // "Unselect All" starts where the line above it starts.
                GtkWidget* unselect = buttonLabelled(root, "Unselect All");
                ASSERT_NE(unselect, nullptr);
                GtkWidget* onDisk = labelWithText(
                    root, "of " + ScanDashboardModel::format(4'600'000'000) + " on disk");
                ASSERT_NE(onDisk, nullptr);
                EXPECT_NEAR(textLeft(gtk_button_get_child(GTK_BUTTON(unselect)), root),
                            textLeft(onDisk, root), 0.5);

                // A cleanup that counts its items moves neither the button nor
                // the toolbar, nor the page below.
                const std::string cleanLabel =
                    "\U0001F5D1  Clean " + ScanDashboardModel::format(4'600'000'000);
                GtkWidget* clean = buttonLabelled(root, cleanLabel);
                GtkWidget* rescan = buttonLabelled(root, "\u21BB\nRescan");
                ASSERT_NE(clean, nullptr);
                ASSERT_NE(rescan, nullptr);
                const graphene_rect_t idleClean = boundsIn(clean, root);
                const graphene_rect_t idleRescan = boundsIn(rescan, root);
                const float idleTop = pageTop();
                model.cleanupPhaseForTesting() = cleanup_phase::Running{53, 6006};
                settle();
                ASSERT_EQ(buttonLabelled(root, "Cleaning\u2026"), clean);
                EXPECT_TRUE(sameBounds(idleClean, boundsIn(clean, root)));
                EXPECT_TRUE(sameBounds(idleRescan, boundsIn(rescan, root)));
                EXPECT_EQ(pageTop(), idleTop);
                GtkWidget* count = labelWithText(root, "53 of 6,006");
                ASSERT_NE(count, nullptr);
                EXPECT_EQ(lineCount(count), 1);
                EXPECT_FALSE(shortened(count));
                // Under the button, and no lower than the texts beside it: the
                // room kept for it does not make the header taller.
                const graphene_rect_t counted = boundsIn(count, root);
                EXPECT_GE(counted.origin.y, idleClean.origin.y + idleClean.size.height);
                const graphene_rect_t unselectBounds = boundsIn(unselect, root);
                EXPECT_LE(counted.origin.y + counted.size.height,
                          unselectBounds.origin.y + unselectBounds.size.height + 0.5);
                model.cleanupPhaseForTesting() = cleanup_phase::Idle{};
                settle();

                // The note that comes with a selection reads whole in the room
                // held for it, and the page stays put as it comes and goes.
                model.stateForTesting().unavailableSelectedBytes = kGB;
                settle();
                EXPECT_EQ(pageTop(), idleTop);
                GtkWidget* noteLabel = labelWithText(root, ScanDashboardModel::reviewNote(kGB));
                ASSERT_NE(noteLabel, nullptr);
                EXPECT_TRUE(gtk::drawn(noteLabel));
                EXPECT_FALSE(shortened(noteLabel));
                model.stateForTesting().unavailableSelectedBytes = 0;
                settle();
                EXPECT_EQ(pageTop(), idleTop);

                // The footer: the last clean on one line, its button at the
                // trailing edge, the two figures whole.
                GtkWidget* last =
                    labelWithText(root, "Last clean moved " +
                                            ScanDashboardModel::format(922'200'000) + " to Trash");
                ASSERT_NE(last, nullptr);
                EXPECT_EQ(lineCount(last), 1);
                EXPECT_FALSE(shortened(last));
                GtkWidget* recordButton = buttonLabelled(root, "View deletion record");
                ASSERT_NE(recordButton, nullptr);
                const graphene_rect_t button = boundsIn(recordButton, root);
                EXPECT_NEAR(button.origin.x + button.size.width, gtk_widget_get_width(root) - 16,
                            0.5);
                for (const std::string& figure :
                     {"Total saved: " + ScanDashboardModel::format(526'400'000),
                      ScanDashboardModel::format(32'500'000'000) + " free on disk"}) {
                    GtkWidget* label = gtk::shownLabel(root, figure);
                    ASSERT_NE(label, nullptr) << figure;
                    EXPECT_EQ(lineCount(label), 1) << figure;
                    EXPECT_FALSE(shortened(label)) << figure;
                }
            }();
        }
    }
}

// Beside the last clean, the footer's two figures keep their row with the
// "·" between them where it fits, and stand above each other without it
// where it does not: a narrow window and a wide one, and the same window
// narrowed and widened again.
TEST_F(MainPageWidgets, TheFootersFiguresKeepTheirRowWhereItFits) {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.stateForTesting().scan.launched = true;
    model.stateForTesting().freeDiskBytes = 32'500'000'000;
    model.stateForTesting().totalSavedBytes = 526'400'000;
    CleanupRecord record;
    record.mode = CleanupMode::trash;
    CleanupRecord::Item moved;
    moved.estimatedBytes = 922'200'000;
    moved.state = CleanupRecord::State::trashed;
    record.items = {moved};
    model.stateForTesting().lastCleanRecord = CleanupRecordSummary::of(record);
    const std::string saved = "Total saved: " + ScanDashboardModel::format(526'400'000);
    const std::string freeSpace = ScanDashboardModel::format(32'500'000'000) + " free on disk";

    ShownPage page(application, model, 1200, 600);
    page.settle();
    GtkWidget* root = page.root();
    for (const int width : {1200, 620, 1200}) {
        SCOPED_TRACE(width);
        gtk_window_set_default_size(page.window, width, 600);
        page.settle();
        ASSERT_EQ(gtk_widget_get_width(root), width);
        GtkWidget* savedLabel = gtk::shownLabel(root, saved);
        GtkWidget* freeLabel = gtk::shownLabel(root, freeSpace);
        ASSERT_NE(savedLabel, nullptr);
        ASSERT_NE(freeLabel, nullptr);
        const bool inRow = width > 1000;
        EXPECT_EQ(gtk::shownLabel(root, "\u00B7") != nullptr, inRow);
        const graphene_rect_t first = boundsIn(savedLabel, root);
        const graphene_rect_t second = boundsIn(freeLabel, root);
        if (inRow) {
            EXPECT_EQ(first.origin.y, second.origin.y);
            EXPECT_GT(second.origin.x, first.origin.x + first.size.width);
        } else {
            EXPECT_GE(second.origin.y, first.origin.y + first.size.height);
            EXPECT_EQ(first.origin.x, second.origin.x);
        }
        EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
            << gtk::joinedLines(gtk::cutTexts(root));
        GtkWidget* last = gtk::shownLabel(
            root, "Last clean moved " + ScanDashboardModel::format(922'200'000) + " to Trash");
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(lineCount(last), 1);
    }
}

// The root of the n-th of many projects: 120 characters, differing from its
// siblings only in the middle, as projects of one client under one folder do.
std::string projectRoot(std::size_t n) {
    std::string path = "/home/u/work/clients/customer-portal-rewrite/services/billing-" +
                       std::to_string(10000 + n) +
                       "/packages/api-gateway-and-ledger-reconciliation";
    path.resize(120, 'x');
    return path;
}

// A home as users have it: tools with long names and summaries, 2,000
// projects of long sibling paths, the largest opened, a selection part of
// which needs review, and caches Quick Clean would free.
ScanDashboardModel usersScaleModel() {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.services.now = [] { return Date{800'000'000}; };
    model.stateForTesting().scan.launched = true;
    std::vector<LinuxScanRow> rows = {
        FileScanSnapshot(
            FileScanRule("node.npm", "Node.js", "npm Cache",
                         "Downloaded packages npm keeps for installs without the network; npm "
                         "downloads them again when a project needs them.",
                         {"~/.npm"}, true),
            {"/home/u/.npm"}, 4'600'000'000, true),
        FileScanSnapshot(
            FileScanRule("python.poetry", "Python",
                         "Poetry virtual environments of projects no longer on disk",
                         "Environments under " + projectRoot(0), {"~/.cache/pypoetry"}, true),
            {"/home/u/.cache/pypoetry"}, 900'000'000, false),
        FileScanSnapshot(FileScanRule("linux.thumbnails", "Linux Desktop", "Thumbnail Cache",
                                      "Generated image previews.", {"~/.cache/thumbnails"}, true),
                         {"/home/u/.cache/thumbnails"}, 303'100'000, true),
    };
    for (std::size_t i = 0; i < 2000; ++i) {
        const std::string root = projectRoot(i);
        std::vector<std::string> folders = {root + "/target"};
        if (i == 0) {
            folders.push_back(root + "/crates/ledger-reconciliation-core/target/debug/incremental");
            folders.push_back(root + "/frontend/node_modules");
        }
        for (const std::string& folder : folders) {
            const ProjectArtifact artifact(folder, root, root);
            rows.push_back(FileScanSnapshot(
                FileScanRule("project." + folder, "Project Artifacts", paths::lastComponent(folder),
                             "Rebuilt by the next build of the project; nothing of the sources "
                             "is touched.",
                             {folder}, true, true, artifact),
                {folder}, static_cast<std::int64_t>(5'000'000'000 - i * 1'000'000), false));
        }
    }
    model.stateForTesting().snapshots = std::move(rows);
    model.stateForTesting().expandedProjects.insert(projectRoot(0));
    model.stateForTesting().unavailableSelectedBytes = kGB;
    model.stateForTesting().freeDiskBytes = 32'500'000'000;
    // Quick Clean's best opportunities, the longest name among them.
    model.stateForTesting().quickReadyByCategory = {{"node.npm", 4'600'000'000},
                                                    {"linux.thumbnails", 303'100'000}};
    return model;
}

// At the narrowest and the ideal width, at the default and the largest text
// and after a switch between them while the window shows: no text is
// shortened or runs out of its box, and the long project paths read whole,
// so two of them never read alike.
TEST_F(MainPageWidgets, AHomeOfTwoThousandProjectsReadsWholeAtEveryWidthAndTextSize) {
    for (const int width : {620, 740}) {
        SCOPED_TRACE(width);
        ScanDashboardModel model = usersScaleModel();
        [&] {
            ShownPage page(application, model, width, 900);
            GtkWidget* root = page.root();
            for (const char* size : {"medium", "extraLarge", "medium", "extraLarge"}) {
                SCOPED_TRACE(size);
                model.stateForTesting().fontSizePreference = size;
                quorvel_schedule_disclosure_names();
                page.settle();
                EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
                    << gtk::joinedLines(gtk::cutTexts(root));
                // The projects, scrolled to.
                GtkWidget* headline =
                    gtk::shownLabel(root, "2,000 projects \u00B7 active and inactive");
                ASSERT_NE(headline, nullptr);
                ASSERT_TRUE(gtk::scrollToTop(headline));
                framesPass(root);
                EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
                    << gtk::joinedLines(gtk::cutTexts(root));
                EXPECT_EQ(
                    gtk::pathsNotShownWhole(root, {projectRoot(0), projectRoot(1), projectRoot(2)}),
                    std::vector<std::string>{});
            }
        }();
    }
}

// The review sheet at its smallest width: entry paths that differ only in
// their middle read whole and apart, at both text sizes.
TEST_F(MainPageWidgets, TheReviewSheetShowsEveryPathWholeAtItsSmallestWidth) {
    ScanDashboardModel model{ScanDashboardServices{}};
    LinuxCleanupPlan plan;
    std::vector<std::string> paths;
    for (const char* kind : {"cache", "src"}) {
        paths.push_back("/home/u/.cargo/registry/" + std::string(kind) +
                        "/index.crates.io-6f17d22bba15001f/serde_derive-1.0.197/target/debug/"
                        "build/serde_derive-0123456789abcdef");
    }
    for (std::size_t i = 0; i < 40; ++i) {
        paths.push_back(projectRoot(i) + "/target");
    }
    for (const std::string& path : paths) {
        LinuxCleanupEntry entry;
        entry.url = path;
        entry.sizeBytes = kGB;
        plan.entries.push_back(entry);
    }
    model.cleanupPhaseForTesting() =
        cleanup_phase::Review{.request = {.plan = plan, .mode = CleanupMode::trash}};
    // Drawn only: no task of the flow runs.
    CleanupFlow flow(std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &model),
                     CleanupServices{}, CleanupWindow{});
    rt::MainRunLoop loop;
    ui::Host host(loop, [&] { return CleanupReviewSheet::body(model, flow); });
    gtk_window_set_default_size(window, 440, 700);
    gtk::MountedView view(host, GTK_WIDGET(window));
    const HiddenAtEnd hidden{window};
    gtk_window_present(window);
    GtkWidget* root = GTK_WIDGET(window);
    for (const char* size : {"medium", "extraLarge"}) {
        SCOPED_TRACE(size);
        model.stateForTesting().fontSizePreference = size;
        host.render();
        while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
            g_main_context_iteration(nullptr, FALSE);
        }
        framesPass(root);
        EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
            << gtk::joinedLines(gtk::cutTexts(root));
        EXPECT_EQ(gtk::pathsNotShownWhole(root, {paths[0], paths[1], paths[2], paths[3]}),
                  std::vector<std::string>{});
    }
}

// The shown window other than `except` that holds a label reading `text`
// (a sheet is a window of its own), or null.
GtkWidget* windowShowing(const std::string& text, GtkWindow* except) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        if (found == nullptr && widget != GTK_WIDGET(except) && gtk_widget_get_mapped(widget) &&
            gtk::shownLabel(widget, text) != nullptr) {
            found = widget;
        }
    }
    g_list_free(windows);
    return found;
}

// At the narrowest width: a selection, made by a row's check box or by a
// project group's through its warning sheet (Enter), and the estimate that
// follows, bring or take the review note without moving the page below the
// header, and no text of the window is shortened at any step.
TEST_F(MainPageWidgets, ASelectionThatBringsOrTakesTheReviewNoteMovesNothingBelowTheHeader) {
    struct Case {
        const char* name;
        bool pipSelected;          // at the start; its bytes need review then
        bool throughTheSheet;      // else the pip cache's own check box
        std::int64_t unavailable;  // what the estimate after the click answers
    };
    for (const Case& c : {Case{"the held row by its check box", false, false, 84'700'000},
                          Case{"a group through its sheet", true, true, 1'400'000'000},
                          Case{"a group through its sheet, nothing held", false, true, 0}}) {
        SCOPED_TRACE(c.name);
        ScanDashboardModel model{ScanDashboardServices{}};
        model.services.home = "/home/u";
        model.services.now = [] { return Date{800'000'000}; };
        model.stateForTesting().scan.launched = true;
        std::vector<FileScanSnapshot> rows = {
            FileScanSnapshot(FileScanRule("python.pip", "Python", "pip Cache", "Downloaded wheels.",
                                          {"~/.cache/pip"}, true),
                             {"/home/u/.cache/pip"}, 1'400'000'000, c.pipSelected)};
        const std::string client = "/home/u/work/client06";
        for (const char* folder : {"/target", "/node_modules"}) {
            const ProjectArtifact artifact(client + folder, client, client);
            rows.push_back(FileScanSnapshot(
                FileScanRule("project." + artifact.path, "Project Artifacts",
                             paths::lastComponent(artifact.path), "Rebuilt by the next build.",
                             {artifact.path}, false, true, artifact),
                {artifact.path}, 2 * kGB, false));
        }
        std::vector<FileScanRule> rules;
        for (const auto& row : rows) {
            rules.push_back(row.rule());
        }
        model.stateForTesting().snapshots.assign(rows.begin(), rows.end());
        model.stateForTesting().scanRules = std::move(rules);
        model.stateForTesting().scan.stale = false;
        // A running python3 holds the pip cache.
        model.stateForTesting().unavailableSelectedBytes = c.pipSelected ? 1'400'000'000 : 0;
        [&] {
            ShownPage page(application, model, 620, 900);
            CleanupFlow flow(std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &model),
                             CleanupServices{}, CleanupWindow{[&page](ScanDashboardEffects) {
                                 page.host.markDirty();
                             }});
            page.attach = [flow](ui::Node& node) { CleanupSheets::attach(node, flow, {}); };
            page.settle();
            GtkWidget* root = page.root();
            GtkWidget* scrolled = nullptr;
            walk(root, [&](GtkWidget* widget) {
                if (scrolled == nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
                    scrolled = widget;
                }
            });
            ASSERT_NE(scrolled, nullptr);
            const float top = boundsIn(scrolled, root).origin.y;
            auto still = [&](const char* step) {
                SCOPED_TRACE(step);
                EXPECT_EQ(boundsIn(scrolled, root).origin.y, top);
                EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
                    << gtk::joinedLines(gtk::cutTexts(root));
            };
            still("shown");
            auto box = [&](const char* name) {
                GtkWidget* found = nullptr;
                walk(root, [&](GtkWidget* widget) {
                    if (found == nullptr && GTK_IS_CHECK_BUTTON(widget) &&
                        accessibleLabelIs(widget, name)) {
                        found = widget;
                    }
                });
                return found;
            };

            if (c.throughTheSheet) {
                GtkWidget* group = box("client06");
                ASSERT_NE(group, nullptr);
                gtk_check_button_set_active(GTK_CHECK_BUTTON(group), TRUE);
                page.settle();
                GtkWidget* sheet = windowShowing("Review selection", page.window);
                ASSERT_NE(sheet, nullptr);
                still("the sheet up");
                // Enter presses the sheet's confirming button, which clicks
                // once its press has been shown.
                gtk_window_set_focus(GTK_WINDOW(sheet), nullptr);
                g_signal_emit_by_name(sheet, "activate-default");
                while (model.showingSelectionWarning()) {
                    g_main_context_iteration(nullptr, TRUE);
                }
                page.settle();
                ASSERT_EQ(windowShowing("Review selection", page.window), nullptr);
            } else {
                GtkWidget* pip = box("pip Cache");
                ASSERT_NE(pip, nullptr);
                gtk_check_button_set_active(GTK_CHECK_BUTTON(pip), TRUE);
                page.settle();
            }
            ASSERT_TRUE(model.state().estimate.running);
            still("estimating");
            ScanDashboardModel::CleaningEstimate figures;
            figures.revision = model.state().estimate.revision;
            figures.unavailableSelectedBytes = c.unavailable;
            ASSERT_TRUE(model.applyCleaningEstimates(figures));
            page.settle();
            still("estimated");
            if (c.unavailable > 0) {
                GtkWidget* note =
                    gtk::shownLabel(root, ScanDashboardModel::reviewNote(c.unavailable));
                ASSERT_NE(note, nullptr);
                EXPECT_TRUE(gtk::drawn(note));
                EXPECT_EQ(lineCount(note), 2);
            }
        }();
    }
}

// The "Review selection" sheet holds a lazy list of the rows it asks about:
// closed by its answer, or with the window under it, it lets GLib warn of
// nothing (each close printed "has no handler with id").
TEST_F(MainPageWidgets, ASheetHoldingALazyListClosesWithoutAWarning) {
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "closed with its window");
        const gtk::FatalWarnings fatal;
        ScanDashboardModel model{ScanDashboardServices{}};
        model.services.home = "/home/u";
        model.stateForTesting().scan.launched = true;
        std::vector<FileScanSnapshot> rows;
        for (int i = 0; i < 40; ++i) {
            const std::string client = "/home/u/work/client" + std::to_string(i);
            const ProjectArtifact artifact(client + "/target", client, client);
            rows.push_back(FileScanSnapshot(
                FileScanRule("project." + artifact.path, "Project Artifacts", "target",
                             "Rebuilt by the next build.", {artifact.path}, false, true, artifact),
                {artifact.path}, 2 * kGB, false));
        }
        std::vector<FileScanRule> rules;
        std::vector<std::string> ids;
        for (const auto& row : rows) {
            rules.push_back(row.rule());
            ids.push_back(row.id());
        }
        model.stateForTesting().snapshots.assign(rows.begin(), rows.end());
        model.stateForTesting().scanRules = std::move(rules);
        model.stateForTesting().scan.stale = false;
        model.stateForTesting().selectionWarning = ids;
        auto page = std::make_unique<ShownPage>(application, model, 740, 900);
        CleanupFlow flow(std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &model),
                         CleanupServices{},
                         CleanupWindow{[&page](ScanDashboardEffects) { page->host.markDirty(); }});
        page->attach = [flow](ui::Node& node) { CleanupSheets::attach(node, flow, {}); };
        page->settle();
        GtkWidget* sheet = windowShowing("Review selection", page->window);
        ASSERT_NE(sheet, nullptr);
        if (answered) {
            g_signal_emit_by_name(sheet, "activate-default");
            const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
            while (model.showingSelectionWarning() && g_get_monotonic_time() < deadline) {
                g_main_context_iteration(nullptr, FALSE);
            }
            ASSERT_FALSE(model.showingSelectionWarning());
            page->settle();
            ASSERT_EQ(windowShowing("Review selection", page->window), nullptr);
        }
        page.reset();
        while (g_main_context_pending(nullptr)) {
            g_main_context_iteration(nullptr, FALSE);
        }
    }
}

// Each sheet of the main window at its smallest width, at the default and
// the largest text size, with long names and a full disk: no text that may
// wrap is shortened or runs out of its box, and the sheet fits over the
// window at its narrowest.
TEST_F(MainPageWidgets, EverySheetReadsWholeAtItsSmallestWidthAndEitherTextSize) {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.stateForTesting().scan.launched = true;
    const std::string longName = "Poetry virtual environments of projects no longer on disk";
    const std::string project = projectRoot(7);
    const ProjectArtifact artifact(project + "/crates/ledger-reconciliation-core/target", project,
                                   project);
    model.stateForTesting().snapshots = {
        FileScanSnapshot(
            FileScanRule("python.poetry", "Python", longName,
                         "Environments under " + projectRoot(0), {"~/.cache/pypoetry"}, false),
            {"/home/u/.cache/pypoetry"}, 900'000'000, false),
        FileScanSnapshot(FileScanRule("project." + artifact.path, "Project Artifacts", "target",
                                      "Rebuilt by the next build of the project; nothing of the "
                                      "sources is touched.",
                                      {artifact.path}, false, true, artifact),
                         {artifact.path}, 5 * kGB, false),
    };

    // A Trash run on a full home: every item failed for want of space.
    CleanupRecord full;
    full.mode = CleanupMode::trash;
    CleanupRecord::Item moved;
    moved.categoryName = longName;
    moved.estimatedBytes = kGB;
    moved.state = CleanupRecord::State::trashed;
    full.items.push_back(moved);
    for (const std::string& path : {projectRoot(1), projectRoot(2)}) {
        CleanupRecord::Item item;
        item.categoryName = longName;
        item.originalPath = path;
        item.state = CleanupRecord::State::failed;
        item.message = "Could not move " + path + " to the Trash: No space left on device";
        full.items.push_back(item);
    }
    full.commands.push_back({.id = "docker.images",
                             .name = "Docker unused images",
                             .succeeded = false,
                             .message = "docker image prune failed: Cannot connect to the Docker "
                                        "daemon at unix:///var/run/docker.sock."});
    full.skipped = {"Skipped " + longName + ": its application was left running."};

    LinuxAppConflict conflict;
    conflict.processName = "python3";
    for (std::int32_t pid : {4101, 4102, 4103}) {
        conflict.processes.push_back(
            {.pid = pid,
             .startTime = "1",
             .commandLine = "python3 -m poetry run pytest " + projectRoot(std::size_t(pid))});
    }
    conflict.categoryIDs = {"python.poetry"};
    conflict.categoryNames = {"Python \u00B7 " + longName};

    LinuxCleanupPlan appData;
    for (const std::string& folder :
         {projectRoot(3) + "/.config/Android Studio user data", projectRoot(4) + "/.cache"}) {
        LinuxCleanupEntry entry;
        entry.categoryName = "Android Studio user data and downloaded components";
        entry.url = folder;
        entry.sizeBytes = kGB;
        appData.entries.push_back(entry);
    }
    appData.skippedPaths = {projectRoot(5) + " is a symbolic link"};
    const LinuxAppDataProduct& android = [] {
        for (const auto& product : LinuxAppDataProduct::supported()) {
            if (product.id == "android.uninstall") {
                return product;
            }
        }
        return LinuxAppDataProduct::supported().front();
    }();

    // Drawn only: no task of the flow runs.
    CleanupFlow flow(std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &model),
                     CleanupServices{}, CleanupWindow{});
    ScanDashboardActions actions;
    struct Sheet {
        const char* name;
        std::function<void()> show;
        std::function<ui::Node()> body;
    };
    const std::vector<Sheet> sheets = {
        {"selection warning",
         [&] {
             model.stateForTesting().selectionWarning = {"python.poetry",
                                                         "project." + artifact.path};
         },
         [&] { return SelectionWarningSheet::body(model, flow); }},
        {"running application",
         [&] {
             model.cleanupPhaseForTesting() =
                 cleanup_phase::AppConflict{.selection = {{"python.poetry", true}},
                                            .rules = {model.state().snapshots[0].rule()},
                                            .conflicts = {conflict},
                                            .closeError =
                                                "python3 did not close within 10 "
                                                "seconds; it keeps " +
                                                projectRoot(6) + " open."};
         },
         [&] { return RunningAppSheet::body(model, flow); }},
        {"result of a full disk",
         [&] {
             model.cleanupPhaseForTesting() = cleanup_phase::Result{
                 .record = full,
                 .historyError = "Could not write " + projectRoot(8) + ": No space left on device"};
         },
         [&] { return CleanupResultSheet::body(model, flow, {}); }},
        {"app-data picker", [&] { model.appDataPhaseForTesting() = app_data_phase::Picking{}; },
         [&] { return AppDataSheets::picker(model, flow); }},
        {"app-data review",
         [&] {
             model.appDataPhaseForTesting() = app_data_phase::Reviewing{
                 .product = android, .plan = appData, .running = "studio.sh"};
         },
         [&] { return AppDataSheets::review(model, flow); }},
        {"project info",
         [&] {
             model.stateForTesting().projectInfoID = project;
             model.stateForTesting().showingProjectInfo = true;
         },
         [&] { return ProjectInfoSheet::projectInfoSheet(model, actions); }},
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        sheet.show();
        for (const char* size : {"medium", "extraLarge"}) {
            SCOPED_TRACE(size);
            model.stateForTesting().fontSizePreference = size;
            rt::MainRunLoop loop;
            ui::Host host(loop, sheet.body);
            GtkWindow* shown = GTK_WINDOW(gtk_application_window_new(application));
            // As a sheet opens: at the least width its content takes.
            gtk_window_set_default_size(shown, 300, 700);
            {
                gtk::MountedView view(host, GTK_WIDGET(shown));
                host.render();
                gtk_window_present(shown);
                while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
                    g_main_context_iteration(nullptr, FALSE);
                }
                GtkWidget* root = GTK_WIDGET(shown);
                framesPass(root);
                EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
                    << gtk::joinedLines(gtk::cutTexts(root));
                // Never wider than the main window at its narrowest, over
                // which it opens, with the sheet's border of a pixel each side.
                EXPECT_LE(gtk_widget_get_width(root) + 2, 620);
                gtk_widget_set_visible(root, FALSE);
            }
            gtk_window_destroy(shown);
        }
    }
}

// Every project of a home asked for at once: the warning sheet makes the
// blocks in sight of its list, not six thousand, and counts them all.
TEST_F(MainPageWidgets, TheSelectionWarningOfSixThousandRowsMakesTheBlocksInSightOnly) {
    ScanDashboardModel model{ScanDashboardServices{}};
    std::vector<LinuxScanRow> rows;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < 6000; ++i) {
        const std::string root = projectRoot(i);
        const std::string folder = root + "/target";
        const ProjectArtifact artifact(folder, root, root);
        rows.push_back(
            FileScanSnapshot(FileScanRule("project." + folder, "Project Artifacts", "target",
                                          "Rebuilt by the next build of the project.", {folder},
                                          false, true, artifact),
                             {folder}, 1'000'000, false));
        ids.push_back("project." + folder);
    }
    model.stateForTesting().snapshots = std::move(rows);
    model.stateForTesting().selectionWarning = ids;
    // Drawn only: no task of the flow runs.
    CleanupFlow flow(std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &model),
                     CleanupServices{}, CleanupWindow{});
    rt::MainRunLoop loop;
    ui::Host host(loop, [&] { return SelectionWarningSheet::body(model, flow); });
    gtk_window_set_default_size(window, 470, 520);
    gtk::MountedView view(host, GTK_WIDGET(window));
    const HiddenAtEnd hidden{window};
    gtk_window_present(window);
    GtkWidget* root = GTK_WIDGET(window);
    host.render();
    while (g_main_context_pending(nullptr) || loop.runOnePass() > 0) {
        g_main_context_iteration(nullptr, FALSE);
    }
    framesPass(root);
    const std::vector<std::string> texts = labels(root);
    EXPECT_LT(texts.size(), 100u);
    EXPECT_TRUE(contains(
        texts, "6,000 selected categories need extra care. Nothing has been selected yet."));
    EXPECT_NE(buttonLabelled(root, "Select 6,000 categories"), nullptr);
    const std::string firstBlock =
        "\u26A0  Project Artifacts \u00B7 target \u00B7 " + ScanDashboardModel::format(1'000'000);
    EXPECT_TRUE(contains(texts, firstBlock));
    EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
        << gtk::joinedLines(gtk::cutTexts(root));
}

// Where the widget starts across the window, in pixels.
double leftEdge(GtkWidget* widget, GtkWidget* root) {
    graphene_point_t at;
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    EXPECT_TRUE(gtk_widget_compute_point(widget, root, &origin, &at));
    return at.x;
}

// The labels showing `text`, in widget order.
std::vector<GtkWidget*> labelsShowing(GtkWidget* root, const std::string& text) {
    std::vector<GtkWidget*> found;
    walk(root, [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget) &&
            text == gtk_label_get_text(GTK_LABEL(widget))) {
            found.push_back(widget);
        }
    });
    return found;
}

// Two projects alike but for their names, the first one open: the glyph of
// the open one's disclosure moves neither its count nor its warning sign.
TEST_F(MainPageWidgets, AnOpenProjectsBadgesStandWhereAClosedOnesDo) {
    ScanDashboardModel model{ScanDashboardServices{}};
    model.services.home = "/home/u";
    model.stateForTesting().scan.launched = true;
    for (const std::string root : {"/home/u/work/alpha", "/home/u/work/bravo"}) {
        const ProjectArtifact target(root + "/target", root, root);
        const ProjectArtifact dist(root + "/dist", root, root);
        model.stateForTesting().snapshots.push_back(FileScanSnapshot(
            FileScanRule("project." + target.path, "Project Artifacts", "target",
                         "Rebuilt by the next build.", {target.path}, false, true, target),
            {target.path}, 2 * kGB, false));
        model.stateForTesting().snapshots.push_back(
            FileScanSnapshot(FileScanRule("project." + dist.path, "Project Artifacts", "dist",
                                          "Tracked by git.", {dist.path}, false, false, dist),
                             {dist.path}, kGB, false));
    }
    model.stateForTesting().expandedProjects.insert("/home/u/work/alpha");
    for (const char* size : {"medium", "extraLarge"}) {
        SCOPED_TRACE(size);
        model.stateForTesting().fontSizePreference = size;
        ShownPage page(application, model, 740, 900);
        page.settle();
        GtkWidget* root = page.root();
        ASSERT_NE(buttonLabelled(root, "\u2304"), nullptr);
        ASSERT_NE(buttonLabelled(root, "\u203A"), nullptr);
        for (const char* badge : {"2", "\u26A0"}) {
            SCOPED_TRACE(badge);
            const std::vector<GtkWidget*> shown = labelsShowing(root, badge);
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(leftEdge(shown[0], root), leftEdge(shown[1], root));
        }
        EXPECT_EQ(gtk::cutTexts(root), std::vector<std::string>{})
            << gtk::joinedLines(gtk::cutTexts(root));
    }
}

// At the largest text size over the main window at its smallest, the
// running-app sheet of five processes with long command lines stays within
// its window: the lines scroll inside it.
TEST_F(MainPageWidgets, TheRunningAppSheetOfLongCommandLinesStaysWithinItsWindow) {
    ScanDashboardModel model = twoCachesAndAProject();
    model.stateForTesting().scan.launched = true;
    model.stateForTesting().fontSizePreference = "extraLarge";
    LinuxAppConflict conflict;
    conflict.processName = "node";
    for (std::int32_t pid = 4101; pid < 4106; ++pid) {
        std::string line = "/usr/bin/node /home/u/work/app/node_modules/.bin/webpack serve";
        while (line.size() < 200) {
            line += " --watch-path=/home/u/work/app/src/module-" + std::to_string(line.size());
        }
        line.resize(200);
        conflict.processes.push_back({.pid = pid, .startTime = "1", .commandLine = line});
    }
    conflict.categoryIDs = {"node.npm"};
    conflict.categoryNames = {"Node.js \u00B7 npm Cache"};
    model.cleanupPhaseForTesting() =
        cleanup_phase::AppConflict{.selection = {{"node.npm", true}},
                                   .rules = {model.state().snapshots[0].rule()},
                                   .conflicts = {conflict}};
    ShownPage page(application, model, 620, 600);
    CleanupFlow flow(std::shared_ptr<ScanDashboardModel>(std::shared_ptr<void>(), &model),
                     CleanupServices{},
                     CleanupWindow{[&page](ScanDashboardEffects) { page.host.markDirty(); }});
    page.attach = [flow](ui::Node& node) { CleanupSheets::attach(node, flow, {}); };
    page.settle();
    GtkWidget* sheet = windowShowing("Application is running", page.window);
    ASSERT_NE(sheet, nullptr);
    framesPass(sheet);
    EXPECT_EQ(gtk_widget_get_height(page.root()), 600);
    EXPECT_LE(gtk_widget_get_height(sheet), gtk_widget_get_height(page.root()));
    EXPECT_EQ(gtk::cutTexts(sheet), std::vector<std::string>{})
        << gtk::joinedLines(gtk::cutTexts(sheet));
}

}  // namespace
}  // namespace quorvel
