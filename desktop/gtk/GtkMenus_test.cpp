/*
 * Checks the menu models without any window, then a popover on a real display. The model tests
 * build items into a bare action group and read back sections, action names and states through the
 * GIO interfaces, as a menu widget would. The stylesheet test compares the generated text. The
 * popover test skips itself without a display, since it needs real widgets.
 */
#include "desktop/gtk/GtkMenus.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::gtk {
namespace {

using namespace quorvel::ui;

// Empty for an item without an action, such as a submenu's. The "s" format hands back a copy,
// which must be freed.
std::string actionOf(GMenuModel* model, int index) {
    char* name = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_ACTION, "s", &name)) {
        return "";
    }
    std::string out = name;
    g_free(name);
    return out;
}

// Null when the item has no such link; otherwise the caller must unref the result.
GMenuModel* linkOf(GMenuModel* model, int index, const char* link) {
    return g_menu_model_get_item_link(model, index, link);  // a new reference
}

TEST(MenuModels, SeparatorsMakeSectionsAndActionsAreNamedByPosition) {
    auto actions = glib::GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    int ran = 0;
    // Separators count as positions: A is 0, B is 2 and C is 4, while the sections are numbered 0
    // to 2.
    const std::vector<MenuItem> items = {
        menuButton("A", [&] { ++ran; }), menuSeparator(), menuButton("B"), menuSeparator(),
        submenu("C", {menuButton("C1", [] {}), menuToggle("C2", Binding<bool>::constant(true))})};
    auto menu = buildMenu(items, G_ACTION_MAP(actions.get()), "menu", "", Environment{});
    GMenuModel* model = G_MENU_MODEL(menu.get());
    ASSERT_EQ(g_menu_model_get_n_items(model), 3);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        GMenuModel* section = linkOf(model, i, G_MENU_LINK_SECTION);
        ASSERT_NE(section, nullptr) << i;
        ASSERT_EQ(g_menu_model_get_n_items(section), 1);
        names.push_back(actionOf(section, 0));
        if (i == 2) {
            GMenuModel* inner = linkOf(section, 0, G_MENU_LINK_SUBMENU);
            ASSERT_NE(inner, nullptr);
            EXPECT_EQ(actionOf(inner, 0), "menu.4_0");
            EXPECT_EQ(actionOf(inner, 1), "menu.4_1");
            g_object_unref(inner);
        }
        g_object_unref(section);
    }
    EXPECT_THAT(names, testing::ElementsAre("menu.0", "menu.2", ""));
    // B has no action: GIO finds none, so the item shows disabled.
    EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(actions.get()), "0"));
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(actions.get()), "2"));
    // The group knows the bare name; the "menu." part stands only in the model, where it selects
    // the group.
    g_action_group_activate_action(G_ACTION_GROUP(actions.get()), "0", nullptr);
    EXPECT_EQ(ran, 1);
    GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(actions.get()), "4_1");
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);
}

TEST(MenuModels, WithoutSeparatorsAPlainMenuAndADisabledEnvironmentDisablesActions) {
    auto actions = glib::GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    bool toggled = false;
    EnvironmentChanges off;
    off.disabled = true;
    // The environment wrapper holds position 1 and passes it on to B, so B is "0_1" and the only
    // one disabled.
    const std::vector<MenuItem> items = {
        menuButton("A", [] {}),
        withEnvironment(menuButton("B", [] {}), off),
        menuToggle("C", {[] { return false; }, [&](const bool& on) { toggled = on; }}),
    };
    auto menu = buildMenu(items, G_ACTION_MAP(actions.get()), "app", "0_", Environment{});
    GMenuModel* model = G_MENU_MODEL(menu.get());
    ASSERT_EQ(g_menu_model_get_n_items(model), 3);
    EXPECT_EQ(actionOf(model, 1), "app.0_1");
    GActionGroup* group = G_ACTION_GROUP(actions.get());
    EXPECT_TRUE(g_action_group_get_action_enabled(group, "0_0"));
    EXPECT_FALSE(g_action_group_get_action_enabled(group, "0_1"));
    // C starts off, as its getter returns false, so one activation reports true.
    g_action_group_activate_action(group, "0_2", nullptr);
    EXPECT_TRUE(toggled);
}

TEST(MenuModels, PopoverStylesheetFollowsTheScheme) {
    Environment dark;
    dark.scheme = ColourScheme::dark;
    // Colour channels are written on a scale of 0 to 255 and alpha from 0 to 1: 44.625 is 0.175 of
    // full.
    EXPECT_EQ(popoverMenuCss(dark),
              "contents {\n    background: rgba(44.625,44.625,44.625,1.0);\n}\n"
              "contents modelbutton:hover, contents modelbutton:selected {\n"
              "    background: rgba(255.0,255.0,255.0,0.1);\n}\n"
              "contents modelbutton label {\n    color: rgba(255.0,255.0,255.0,1.0);\n}\n"
              "contents modelbutton {\n    color: rgba(255.0,255.0,255.0,1.0);\n}");
    EXPECT_THAT(popoverMenuCss(Environment{}),
                testing::StartsWith("contents {\n    background: rgba(255.0,255.0,255.0,1.0);"));
}

TEST(PopoverMenus, UpdateReplacesModelAndActionsAndShowReportsTheClose) {
    if (!gtk_init_check()) {
        GTEST_SKIP() << "no display (these tests run under Xvfb)";
    }
    GtkWidget* window = gtk_window_new();
    GtkWidget* anchor = gtk_button_new_with_label("More");
    gtk_window_set_child(GTK_WINDOW(window), anchor);
    gtk_window_present(GTK_WINDOW(window));
    GtkWidget* popover = createPopoverMenu();
    EXPECT_FALSE(gtk_popover_get_has_arrow(GTK_POPOVER(popover)));
    updatePopoverMenu(popover,
                      {menuButton("A", [] {}), menuButton("B", [] {}), menuButton("C", [] {})},
                      Environment{});
    // Borrowed from the popover, so it is read before the next update replaces the model.
    GMenuModel* first = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover));
    EXPECT_EQ(actionOf(first, 2), "menu.2");
    updatePopoverMenu(popover, {menuButton("Only", [] {})}, Environment{});
    EXPECT_EQ(g_menu_model_get_n_items(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover))),
              1);

    int closed = 0;
    showPopoverMenu(popover, 4, 4, anchor, [&] { ++closed; });
    EXPECT_EQ(gtk_widget_get_parent(popover), anchor);
    // The signal arrives within this call, so the count is checked without running the main loop.
    gtk_popover_popdown(GTK_POPOVER(popover));
    EXPECT_EQ(closed, 1);
    // A popover attached with gtk_widget_set_parent is not released by its button, so it is
    // detached before the window goes.
    gtk_widget_unparent(popover);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace quorvel::gtk
