#include "desktop/gtk/CustomLabel.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace quorvel::gtk {

namespace {

// GtkLabel's class structure is private, so the subclass takes its sizes
// from the type system and overrides only the measure function.
void (*parentMeasure)(GtkWidget*, GtkOrientation, int, int*, int*, int*, int*) = nullptr;

// Everything GTK reads to measure a text's widths with no height to fit:
// two labels with one key measure alike.
std::string widthKey(GtkLabel* label, PangoLayout* layout) {
    PangoContext* context = pango_layout_get_context(layout);
    g_autofree char* font =
        pango_font_description_to_string(pango_context_get_font_description(context));
    PangoAttrList* attributes = pango_layout_get_attributes(layout);
    g_autofree char* attributeText =
        attributes != nullptr ? pango_attr_list_to_string(attributes) : nullptr;
    PangoTabArray* tabs = pango_layout_get_tabs(layout);
    g_autofree char* tabText = tabs != nullptr ? pango_tab_array_to_string(tabs) : nullptr;
    if (tabs != nullptr) {
        pango_tab_array_free(tabs);
    }
    const cairo_font_options_t* options = pango_cairo_context_get_font_options(context);
    std::string key = pango_layout_get_text(layout);
    key += '\0';
    key += font;
    key += '\0';
    key += attributeText != nullptr ? attributeText : "";
    key += '\0';
    key += tabText != nullptr ? tabText : "";
    for (long value :
         {long(gtk_label_get_wrap(label)), long(gtk_label_get_wrap_mode(label)),
          long(gtk_label_get_ellipsize(label)), long(gtk_label_get_natural_wrap_mode(label)),
          long(gtk_label_get_width_chars(label)), long(gtk_label_get_max_width_chars(label)),
          long(gtk_label_get_single_line_mode(label)), long(pango_layout_get_height(layout)),
          long(pango_cairo_context_get_resolution(context) * 1000),
          long(options != nullptr ? cairo_font_options_hash(options) : 0),
          long(reinterpret_cast<std::intptr_t>(pango_context_get_font_map(context)))}) {
        key += '\0';
        key += std::to_string(value);
    }
    return key;
}

// The text laid out unwrapped: its width, and the height (in Pango units)
// from which a wrapped layout may fit; 0 for a text with no run to wrap.
struct Unwrapped {
    int width = 0;
    long long wrapsFrom = 0;
};

// What is known of a text's layout, by the key of its widths. A wrapping
// text's narrowest width is found by laying it out a character a line,
// which costs more than the rest of its measure; most texts are shown many
// times over (a summary per row, a title per card). And GTK asks a row's
// texts for their widths at a dozen heights as it shares the row's height
// out, each answered by a search over widths that are mostly the same from
// one height to the next, and from one layout of the window to the next.
// The GTK (main) thread alone measures.
struct Measured {
    std::optional<std::pair<int, int>> widths;  // narrowest and natural
    std::optional<Unwrapped> unwrapped;
    std::unordered_map<int, int> heightAt;  // by width, in Pango units
};
constexpr std::size_t measuredTextsKept = 4096;

Measured& measuredText(std::string key) {
    static std::unordered_map<std::string, Measured> texts;
    if (texts.size() >= measuredTextsKept && !texts.count(key)) {
        texts.clear();
    }
    return texts[std::move(key)];
}

// Whether the label's widths for a height follow from its text alone: a
// wrapping text, unclipped, with no width of its own in characters.
bool wrapsFreely(GtkLabel* label) {
    return gtk_label_get_wrap(label) && gtk_label_get_ellipsize(label) == PANGO_ELLIPSIZE_NONE &&
           gtk_label_get_natural_wrap_mode(label) == GTK_NATURAL_WRAP_NONE &&
           gtk_label_get_width_chars(label) < 0 && gtk_label_get_max_width_chars(label) < 0 &&
           pango_layout_get_line_spacing(gtk_label_get_layout(label)) == 0;
}

// A wrapping text asked to fit a height that holds its lines only as they
// are, unwrapped, wraps nowhere: its narrowest and natural widths are both
// its width on those lines. GTK would find that by laying the text out at a
// dozen widths. Any wrap adds a line at least as tall as the text's lowest
// run, so a height below the unwrapped height plus that run's holds no
// wrapped layout.
Unwrapped unwrappedOf(GtkLabel* label, Measured& known) {
    if (known.unwrapped) {
        return *known.unwrapped;
    }
    PangoLayout* unwrapped = pango_layout_copy(gtk_label_get_layout(label));
    pango_layout_set_width(unwrapped, -1);
    PangoRectangle whole;
    pango_layout_get_extents(unwrapped, nullptr, &whole);
    int lowestRun = INT_MAX;
    PangoLayoutIter* runs = pango_layout_get_iter(unwrapped);
    do {
        if (pango_layout_iter_get_run_readonly(runs) != nullptr) {
            PangoRectangle run;
            pango_layout_iter_get_run_extents(runs, nullptr, &run);
            lowestRun = std::min(lowestRun, run.height);
        }
    } while (pango_layout_iter_next_run(runs));
    pango_layout_iter_free(runs);
    g_object_unref(unwrapped);
    Unwrapped facts;
    if (lowestRun != INT_MAX && lowestRun > 0) {
        facts = {PANGO_PIXELS_CEIL(whole.width), static_cast<long long>(whole.height) + lowestRun};
    }
    known.unwrapped = facts;
    return facts;
}

// The text's widths with no height to fit: its narrowest and natural.
std::pair<int, int> widthsOf(GtkWidget* widget, Measured& known) {
    if (!known.widths) {
        int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
        parentMeasure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, &minimumBaseline,
                      &naturalBaseline);
        known.widths = std::pair{minimum, std::max(minimum, natural)};
    }
    return *known.widths;
}

// The narrowest width at which a text that wraps freely fits the height,
// and its natural width, as GTK's label answers them: its unwrapped width
// where the height holds no wrapped layout; else the narrowest width
// between the text's narrowest and natural at which its layout is no taller
// than the height (a layout is never taller at a greater width), found by
// halving, with the heights of the widths tried before kept; and the
// natural width whatever the height.
std::pair<int, int> widthsForHeight(GtkWidget* widget, Measured& known, int height) {
    GtkLabel* label = GTK_LABEL(widget);
    const long long fits = static_cast<long long>(height) * PANGO_SCALE;
    if (const Unwrapped whole = unwrappedOf(label, known); fits < whole.wrapsFrom) {
        return {whole.width, whole.width};
    }
    const auto [minimum, natural] = widthsOf(widget, known);
    PangoLayout* trial = nullptr;
    auto heightAt = [&](int width) {
        if (auto found = known.heightAt.find(width); found != known.heightAt.end()) {
            return found->second;
        }
        if (trial == nullptr) {
            trial = pango_layout_copy(gtk_label_get_layout(label));
        }
        pango_layout_set_width(trial, width * PANGO_SCALE);
        int textHeight = 0;
        pango_layout_get_size(trial, nullptr, &textHeight);
        known.heightAt.emplace(width, textHeight);
        return textHeight;
    };
    int low = minimum, high = natural;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (heightAt(middle) > fits) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (trial != nullptr) {
        g_object_unref(trial);
    }
    return {low, natural};
}

void measure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
             int* minimumBaseline, int* naturalBaseline) {
    int width = -1, height = -1;
    gtk_widget_get_size_request(widget, &width, &height);
    if (width > 0 && height > 0) {
        int size = orientation == GTK_ORIENTATION_HORIZONTAL ? width : height;
        *minimum = size;
        *natural = size;
        *minimumBaseline = -1;
        *naturalBaseline = -1;
        return;
    }
    GtkLabel* label = GTK_LABEL(widget);
    if (orientation == GTK_ORIENTATION_HORIZONTAL && forSize >= 0) {
        if (wrapsFreely(label)) {
            std::tie(*minimum, *natural) = widthsForHeight(
                widget, measuredText(widthKey(label, gtk_label_get_layout(label))), forSize);
            return;
        }
    } else if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        std::tie(*minimum, *natural) =
            widthsOf(widget, measuredText(widthKey(label, gtk_label_get_layout(label))));
        return;
    }
    parentMeasure(widget, orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    // A label that wraps and ellipsizes, asked for its width at a given
    // height, can answer a natural width below its minimum (the width of the
    // ellipsis and a character); GTK warns and the text would be clipped.
    if (*natural < *minimum) {
        *natural = *minimum;
    }
}

void classInit(gpointer klass, gpointer) {
    auto* widgetClass = GTK_WIDGET_CLASS(klass);
    parentMeasure = widgetClass->measure;
    widgetClass->measure = measure;
}

}  // namespace

GType customLabelGetType() {
    static GType type = [] {
        GTypeQuery parent;
        g_type_query(GTK_TYPE_LABEL, &parent);
        return g_type_register_static_simple(GTK_TYPE_LABEL, "QuorvelCustomLabel",
                                             parent.class_size, classInit, parent.instance_size,
                                             nullptr, GTypeFlags(0));
    }();
    return type;
}

GtkWidget* customLabelNew() {
    auto* label = GTK_WIDGET(g_object_new(customLabelGetType(), nullptr));
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    // A wrapping text asks for its width on one line and wraps only where
    // less is offered; GTK's own guess wraps it at a fraction of the room.
    gtk_label_set_natural_wrap_mode(GTK_LABEL(label), GTK_NATURAL_WRAP_NONE);
    return label;
}

bool isCustomLabel(GtkWidget* widget) {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, customLabelGetType());
}

void customLabelSetSizeRequest(GtkWidget* label, int width, int height) {
    int oldWidth = -1, oldHeight = -1;
    gtk_widget_get_size_request(label, &oldWidth, &oldHeight);
    if (oldWidth != width || oldHeight != height) {
        gtk_widget_set_size_request(label, width, height);
    }
    // Asking for the layout makes one, which GTK makes again when the text
    // is set: only a label that has or had a height of its own needs it.
    // Without one it ellipsizes as GTK sets it up, at its line limit or first.
    if (height > 0 || oldHeight > 0) {
        if (PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label))) {
            const int lines = gtk_label_get_lines(GTK_LABEL(label));
            pango_layout_set_height(layout, height > 0  ? height * PANGO_SCALE
                                            : lines > 0 ? -lines
                                                        : -1);
        }
    }
}

}  // namespace quorvel::gtk
