// What a reader sees of the texts of a window on real widgets: the checks
// the windows' tests share.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorvel::gtk {

inline void walkWidgets(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
    visit(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        walkWidgets(child, visit);
    }
}

// The texts of the labels shown, in widget order, each with its line breaks
// taken out (a path broken over lines reads as the path).
inline std::vector<std::string> shownTexts(GtkWidget* root) {
    std::vector<std::string> texts;
    walkWidgets(root, [&texts](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
            std::string text = gtk_label_get_text(GTK_LABEL(widget));
            std::erase(text, '\n');
            texts.push_back(std::move(text));
        }
    });
    return texts;
}

// Whether a mapped widget is drawn: a hidden node keeps its room, its
// widget (or one around it) drawn at no opacity.
inline bool drawn(GtkWidget* widget) {
    for (; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
        if (gtk_widget_get_opacity(widget) == 0) {
            return false;
        }
    }
    return true;
}

// The shown texts a user cannot read whole: shortened (at either end or in
// the middle: two paths shortened alike read the same), wider than their own
// box, or running out of the box that holds them. A label limited to its
// lines on purpose (`exempt`) may be shortened; one that only keeps its room
// (drawn at no opacity) is not read.
inline std::vector<std::string> cutTexts(GtkWidget* root,
                                         const std::set<std::string>& exempt = {}) {
    std::vector<std::string> cut;
    walkWidgets(root, [&](GtkWidget* widget) {
        if (!GTK_IS_LABEL(widget) || !gtk_widget_get_mapped(widget) || !drawn(widget)) {
            return;
        }
        GtkLabel* label = GTK_LABEL(widget);
        const std::string text = gtk_label_get_text(label);
        if (text.empty() || exempt.count(text) > 0) {
            return;
        }
        PangoLayout* layout = gtk_label_get_layout(label);
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        GtkWidget* parent = gtk_widget_get_parent(widget);
        graphene_rect_t bounds;
        if (pango_layout_is_ellipsized(layout)) {
            cut.push_back(text + " (shortened)");
        } else if (width > gtk_widget_get_width(widget) + 1) {
            cut.push_back(text + " (wider than its box)");
        } else if (gtk_widget_compute_bounds(widget, parent, &bounds) &&
                   (bounds.origin.x < -1 ||
                    bounds.origin.x + bounds.size.width > gtk_widget_get_width(parent) + 1)) {
            cut.push_back(text + " (out of its box)");
        }
    });
    return cut;
}

// The paths among `paths` that no shown label reads whole.
inline std::vector<std::string> pathsNotShownWhole(GtkWidget* root,
                                                   const std::vector<std::string>& paths) {
    const std::vector<std::string> texts = shownTexts(root);
    std::vector<std::string> missing;
    for (const std::string& path : paths) {
        if (std::find(texts.begin(), texts.end(), path) == texts.end()) {
            missing.push_back(path);
        }
    }
    return missing;
}

// Scrolls the scroll area around `target` so that the target's top is at the
// top of the area's view.
inline bool scrollToTop(GtkWidget* target) {
    GtkWidget* scrolled = gtk_widget_get_ancestor(target, GTK_TYPE_SCROLLED_WINDOW);
    if (scrolled == nullptr) {
        return false;
    }
    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(target, view, &bounds)) {
        return false;
    }
    GtkAdjustment* vertical = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    gtk_adjustment_set_value(vertical, gtk_adjustment_get_value(vertical) + bounds.origin.y);
    return true;
}

// The first shown label whose text (line breaks taken out) is `text`.
inline GtkWidget* shownLabel(GtkWidget* root, const std::string& text) {
    GtkWidget* found = nullptr;
    walkWidgets(root, [&](GtkWidget* widget) {
        if (found == nullptr && GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
            std::string shown = gtk_label_get_text(GTK_LABEL(widget));
            std::erase(shown, '\n');
            if (shown == text) {
                found = widget;
            }
        }
    });
    return found;
}

inline std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return out;
}

}  // namespace quorvel::gtk
