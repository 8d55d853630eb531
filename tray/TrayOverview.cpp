// The overview popup: the Quick Clean figure, the statistics, the five largest
// tools and the buttons.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <string>

#include "TrayPlacement.hpp"
#include "TrayState.hpp"
#include "TrayTexts.hpp"
#include "platform/glib/GOwned.hpp"
#include "platform/glib/GRef.hpp"

namespace quorvel::tray {
namespace {

constexpr int kOverviewWidth = 390;
constexpr int kIconPixels = 20;
constexpr const char* kFallbackIcon = "applications-development-symbolic";

// Buttons draw no shadow: a theme's inset light line would round their top
// edge with a bright outline on the dark popup (an empty one around the "✕").
constexpr const char* kStylesheet = R"css(
window#quorvel-overview { background: #1b1f20; color: #e7e9e8; border: 1px solid #56605b; border-radius: 18px; }
#overview-root { padding: 20px; }
#eyebrow, #section-heading, #stat-caption { color: #a7adab; font-size: 11px; font-weight: 800; letter-spacing: 1px; }
#overview-total { color: #20c879; font-size: 38px; font-weight: 800; }
#overview-last-clean { color: #aeb7b3; font-size: 12px; }
#stat-strip { background: #292d2e; border-radius: 11px; padding: 10px 4px; }
.stat-cell { padding: 0 4px; }
#stat-value { color: #f2f4f2; font-size: 14px; font-weight: 700; }
#category-name { color: #f0f2ef; font-size: 14px; }
#category-size { color: #afb7b3; font-size: 13px; }
progressbar#category-progress trough { background: #303637; border: none; box-shadow: none; border-radius: 4px; min-height: 5px; }
progressbar#category-progress progress { background: #288d5c; border: none; box-shadow: none; border-radius: 4px; min-height: 5px; }
button { background: #34393a; color: #f5f6f5; border: none; box-shadow: none; border-radius: 18px; padding: 9px 12px; }
button:hover { background: #444b49; }
button:active { background: #23583e; }
button#overview-dismiss { background: transparent; color: #aeb6b1; border: none; box-shadow: none; padding: 3px 8px; }
separator { background: #3c4441; min-height: 1px; }
)css";

// X11 display names start with ":"; only there do we place the popup ourselves.
bool on_x11() {
    GdkDisplay* display = gdk_display_get_default();
    const char* name = display != nullptr ? gdk_display_get_name(display) : nullptr;
    return name != nullptr && name[0] == ':';
}

void install_stylesheet() {
    auto provider = glib::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kStylesheet, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void add_class(GtkWidget* widget, const char* name) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// A wrapping label that asks for no more width than the popup's own, so long
// lines wrap instead of widening the window.
GtkWidget* wrapping_label(const char* text, const char* name) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_name(label, name);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    return label;
}

GtkWidget* named_label(const char* text, const char* name) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_name(label, name);
    return label;
}

GtkWidget* stat_cell(const char* caption, GtkWidget** value) {
    GtkWidget* cell = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    add_class(cell, "stat-cell");
    gtk_widget_set_hexpand(cell, TRUE);
    GtkWidget* captionLabel = gtk_label_new(caption);
    gtk_widget_set_name(captionLabel, "stat-caption");
    // GTK 3 measures the height of a letter-spaced caption laid out at its
    // own width, where the room after its last letter breaks it at its
    // space: two lines high, it would put its cell lower than the others. A
    // label that may shorten is measured on one line; its least width stays
    // near its whole width, and its cell is wider still, so it never shortens.
    gtk_label_set_ellipsize(GTK_LABEL(captionLabel), PANGO_ELLIPSIZE_END);
    gtk_label_set_width_chars(GTK_LABEL(captionLabel),
                              static_cast<int>(g_utf8_strlen(caption, -1)));
    *value = gtk_label_new(kDash);
    gtk_widget_set_name(*value, "stat-value");
    gtk_box_pack_start(GTK_BOX(cell), captionLabel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(cell), *value, FALSE, FALSE, 0);
    return cell;
}

void hide_overview(TrayState* state) {
    gtk_widget_hide(state->overview);
}

// On X11 the popup is override-redirect: no window manager gives it the
// keyboard or tells it about clicks elsewhere, so it holds the seat while it
// is mapped and closes on Escape or on a click outside itself.
void hold_seat(TrayState* state) {
    if (!on_x11() || state->grabbedSeat != nullptr || !gtk_widget_get_mapped(state->overview)) {
        return;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkWindow* gdkWindow = gtk_widget_get_window(state->overview);
    if (seat != nullptr && gdkWindow != nullptr &&
        gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr,
                      nullptr) == GDK_GRAB_SUCCESS) {
        state->grabbedSeat = seat;
    }
}

// The grab goes out right behind the map request: waiting for the map to come
// back would leave the popup on screen for a moment without the keyboard, and
// an Escape or a click then would go to the window below.
void reveal_overview(TrayState* state) {
    gtk_widget_show(state->overview);
    hold_seat(state);
}

// A second try for a seat that was busy (another client's grab) at the first.
gboolean overview_mapped(GtkWidget*, GdkEvent*, gpointer data) {
    hold_seat(static_cast<TrayState*>(data));
    return FALSE;
}

void overview_unmapped(GtkWidget*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    if (GdkSeat* seat = state->grabbedSeat) {
        state->grabbedSeat = nullptr;
        gdk_seat_ungrab(seat);
    }
}

// While the seat is held, a click anywhere reaches the popup; one outside its
// own area closes it.
gboolean overview_button(GtkWidget* window, GdkEventButton* event, gpointer data) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdkWindow, &x, &y);
    bool inside = event->x_root >= x && event->y_root >= y &&
                  event->x_root < x + gdk_window_get_width(gdkWindow) &&
                  event->y_root < y + gdk_window_get_height(gdkWindow);
    if (inside) {
        return FALSE;
    }
    hide_overview(static_cast<TrayState*>(data));
    return TRUE;
}

// An opening places the overview under the pointer and keeps that place.
void place_under_pointer(TrayState* state) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return;
    }
    int px = 0;
    int py = 0;
    gdk_device_get_position(pointer, nullptr, &px, &py);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(state->overview), &width, &height);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, px, py);
    if (monitor == nullptr) {
        return;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    OverviewPosition pos = overviewPosition(px, width, area.x, area.y, area.width);
    state->overviewPlace = pos;
    gtk_window_move(GTK_WINDOW(state->overview), pos.x, pos.y);
}

// Shown where an opening puts it (GTK alone would centre it on the pointer);
// back from a dialog of its own, where its opening put it, wherever the
// pointer went to answer the dialog.
void reveal_placed(TrayState* state, bool opening) {
    reveal_overview(state);
    gtk_window_present(GTK_WINDOW(state->overview));
    if (!on_x11()) {
        return;
    }
    if (opening || !state->overviewPlace) {
        place_under_pointer(state);
    } else {
        gtk_window_move(GTK_WINDOW(state->overview), state->overviewPlace->x,
                        state->overviewPlace->y);
    }
}

void overview_dialog_destroyed(GtkWidget* dialog, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    auto& open = state->overviewDialogs;
    open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
    if (open.empty() && state->overviewAwaitsDialogs) {
        state->overviewAwaitsDialogs = false;
        reveal_placed(state, false);
    }
}

gboolean overview_delete(GtkWidget*, GdkEvent*, gpointer data) {
    hide_overview(static_cast<TrayState*>(data));
    return TRUE;  // the window lives as long as the process
}

gboolean overview_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval == GDK_KEY_Escape) {
        hide_overview(static_cast<TrayState*>(data));
        return TRUE;
    }
    return FALSE;
}

gboolean overview_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    hide_overview(static_cast<TrayState*>(data));
    return FALSE;
}

void overview_close(GtkButton*, gpointer data) {
    hide_overview(static_cast<TrayState*>(data));
}

void overview_scan(GtkButton*, gpointer data) {
    start_scan(static_cast<TrayState*>(data));
}

void overview_open(GtkButton*, gpointer data) {
    auto* state = static_cast<TrayState*>(data);
    hide_overview(state);
    open_quorvel(state);
}

CategoryRowWidgets category_row() {
    CategoryRowWidgets row;
    row.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    row.image = gtk_image_new();
    gtk_widget_set_size_request(row.image, 22, 22);
    row.name = named_label("", "category-name");
    gtk_label_set_ellipsize(GTK_LABEL(row.name), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(row.name, TRUE);
    row.size = named_label("", "category-size");
    gtk_label_set_xalign(GTK_LABEL(row.size), 1.0f);
    gtk_box_pack_start(GTK_BOX(line), row.image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), row.name, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(line), row.size, FALSE, FALSE, 0);
    row.progress = gtk_progress_bar_new();
    gtk_widget_set_name(row.progress, "category-progress");
    gtk_box_pack_start(GTK_BOX(row.box), line, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row.box), row.progress, FALSE, FALSE, 0);
    return row;
}

}  // namespace

void set_tool_icon(TrayState* state, int row, const std::string& tool) {
    GtkImage* image = GTK_IMAGE(state->rows[row].image);
    std::string path = toolIconPath(state->installDir, tool);
    glib::GRef<GdkPixbuf> pixbuf;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        // Scaled to the row's icon size; a file that does not decode falls back
        // to the generic icon like a missing one.
        pixbuf = glib::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file_at_scale(
            path.c_str(), kIconPixels, kIconPixels, TRUE, nullptr));
    }
    if (pixbuf) {
        gtk_image_set_from_pixbuf(image, pixbuf.get());
    } else {
        gtk_image_set_from_icon_name(image, kFallbackIcon, GTK_ICON_SIZE_MENU);
    }
    gtk_image_set_pixel_size(image, kIconPixels);
}

void create_overview(TrayState* state) {
    if (state->overview != nullptr) {
        return;
    }
    install_stylesheet();

    GtkWidget* window = gtk_window_new(on_x11() ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    state->overview = window;
    GtkWindow* win = GTK_WINDOW(window);
    gtk_widget_set_name(window, "quorvel-overview");
    gtk_window_set_title(win, "Quorvel Overview");
    gtk_window_set_decorated(win, FALSE);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
    gtk_window_set_skip_pager_hint(win, TRUE);
    gtk_window_set_keep_above(win, TRUE);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_default_size(win, kOverviewWidth, -1);
    gtk_window_set_position(win, GTK_WIN_POS_MOUSE);
    std::string iconFile = std::string(state->installDir) + "/quorvel.png";
    glib::GErrorOwner iconError;  // a missing icon only leaves the default one
    gtk_window_set_icon_from_file(win, iconFile.c_str(), iconError.out());

    g_signal_connect(window, "delete-event", G_CALLBACK(overview_delete), state);
    g_signal_connect(window, "key-press-event", G_CALLBACK(overview_key), state);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(overview_focus_out), state);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "button-press-event", G_CALLBACK(overview_button), state);
    g_signal_connect(window, "map-event", G_CALLBACK(overview_mapped), state);
    g_signal_connect(window, "unmap", G_CALLBACK(overview_unmapped), state);

    GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_widget_set_name(root, "overview-root");
    gtk_container_add(GTK_CONTAINER(window), root);

    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* eyebrow = named_label("SAFE QUICK CLEAN", "eyebrow");
    gtk_widget_set_hexpand(eyebrow, TRUE);
    GtkWidget* dismiss = gtk_button_new_with_label("✕");
    gtk_widget_set_name(dismiss, "overview-dismiss");
    g_signal_connect(dismiss, "clicked", G_CALLBACK(overview_close), state);
    gtk_box_pack_start(GTK_BOX(header), eyebrow, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(header), dismiss, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(root), header, FALSE, FALSE, 0);

    state->totalLabel = named_label("Scanning…", "overview-total");
    gtk_box_pack_start(GTK_BOX(root), state->totalLabel, FALSE, FALSE, 0);

    state->subtitleLabel = wrapping_label("", "overview-last-clean");
    gtk_box_pack_start(GTK_BOX(root), state->subtitleLabel, FALSE, FALSE, 0);

    GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(strip), TRUE);
    gtk_widget_set_name(strip, "stat-strip");
    gtk_box_pack_start(GTK_BOX(strip), stat_cell("TODAY", &state->todayValue), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(strip), stat_cell("LAST FREED", &state->lastFreedValue), TRUE, TRUE,
                       0);
    gtk_box_pack_start(GTK_BOX(strip), stat_cell("ALL TIME", &state->allTimeValue), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(root), strip, FALSE, FALSE, 0);

    state->lastCleanLabel = named_label("No cleaning history yet", "overview-last-clean");
    gtk_box_pack_start(GTK_BOX(root), state->lastCleanLabel, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(root), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE,
                       0);
    gtk_box_pack_start(GTK_BOX(root), named_label("▥  CATEGORIES", "section-heading"), FALSE, FALSE,
                       0);
    for (auto& row : state->rows) {
        row = category_row();
        gtk_box_pack_start(GTK_BOX(root), row.box, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(root), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE,
                       0);

    GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    GtkWidget* scan = gtk_button_new_with_label("⟳  Scan now");
    state->scanButton = scan;
    g_signal_connect(scan, "clicked", G_CALLBACK(overview_scan), state);
    GtkWidget* open = gtk_button_new_with_label("▣  Open");
    g_signal_connect(open, "clicked", G_CALLBACK(overview_open), state);
    gtk_box_pack_start(GTK_BOX(actions), scan, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(actions), open, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(root), actions, FALSE, FALSE, 0);

    state->quickButton = gtk_button_new_with_label("Quick Clean · scanning…");
    gtk_widget_set_sensitive(state->quickButton, FALSE);
    gtk_widget_set_tooltip_text(
        state->quickButton,
        "Safe filesystem caches only. Confirmation required. The cleaning mode follows Settings.");
    gtk_widget_set_hexpand(state->quickButton, TRUE);
    g_signal_connect(state->quickButton, "clicked", G_CALLBACK(quick_clean), state);
    gtk_box_pack_start(GTK_BOX(root), state->quickButton, FALSE, FALSE, 0);

    state->resultLabel = wrapping_label("", "overview-last-clean");
    gtk_box_pack_start(GTK_BOX(root), state->resultLabel, FALSE, FALSE, 0);

    gtk_widget_show_all(root);
    gtk_widget_hide(state->resultLabel);
    for (auto& row : state->rows) {
        gtk_widget_hide(row.box);
    }
}

void show_overview(TrayState* state) {
    create_overview(state);
    if (gtk_widget_get_visible(state->overview)) {
        hide_overview(state);
        return;
    }
    if (!state->overviewDialogs.empty() && on_x11()) {
        // Above the dialog the popup would hide it and hold its input: the
        // dialog comes first, the overview follows once it closes.
        state->overviewAwaitsDialogs = true;
        gtk_window_present(GTK_WINDOW(state->overviewDialogs.back()));
        return;
    }
    start_scan(state);
    reveal_placed(state, true);
}

void show_overview_dialog(TrayState* state, GtkWidget* dialog) {
    state->overviewDialogs.push_back(dialog);
    g_signal_connect(dialog, "destroy", G_CALLBACK(overview_dialog_destroyed), state);
    if (on_x11() && gtk_widget_get_visible(state->overview)) {
        state->overviewAwaitsDialogs = true;
        hide_overview(state);
    }
    gtk_widget_show(dialog);
}

}  // namespace quorvel::tray
