/*
 * Measures texts and controls in pixels and remembers the results at two levels. measureText asks
 * a shared cache first; on a miss it lays the text out with pangoMeasure, and once more for a
 * probe text when there is a line limit. naturalSize keeps its last result on the widget under a
 * stamp, asking Pango for buttons with text metrics and GTK for the rest.
 */
#include "desktop/gtk/TextMeasurement.hpp"

#include <atomic>
#include <string>

#include "desktop/gtk/CustomLabel.hpp"
#include "desktop/gtk/GtkBackend.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/gtk/WidgetStyling.hpp"
#include "desktop/ui/ControlStyling.hpp"
#include "platform/Log.hpp"

namespace quorvel::gtk {

namespace {

// Counts Pango runs, not requests: a cached measureText adds 0, a miss adds 1, and a miss with a
// line limit adds 2.
std::atomic<std::size_t> measured{0};

const char* ellipsizeName(PangoEllipsizeMode mode) {
    switch (mode) {
        case PANGO_ELLIPSIZE_START:
            return "start";
        case PANGO_ELLIPSIZE_MIDDLE:
            return "middle";
        case PANGO_ELLIPSIZE_END:
            return "end";
        default:
            return "none";
    }
}

// Pango's pixel size of the text on the widget's own layout, plus 2 pixels
// each way.
ui::PixelSize pangoMeasure(GtkWidget* widget, std::string_view text, PangoEllipsizeMode ellipsize,
                           std::optional<std::int64_t> proposedWidth,
                           std::optional<std::int64_t> proposedHeight, double fontSize, int weight,
                           bool monospace, bool italic) {
    ++measured;
    WidgetData& data = widgetData(widget);
    // Context and layout are made once per widget and reused. What an earlier call set on the
    // layout is still there, so text, wrapping, ellipsizing and both bounds are set again each
    // time.
    if (!data.pangoLayout) {
        data.pangoContext =
            glib::GRef<PangoContext>::adopt(gtk_widget_create_pango_context(widget));
        data.pangoLayout =
            glib::GRef<PangoLayout>::adopt(pango_layout_new(data.pangoContext.get()));
    }
    PangoLayout* layout = data.pangoLayout.get();
    if (fontSize > 0) {
        const PangoFontDescription* base =
            pango_context_get_font_description(data.pangoContext.get());
        // Starting from a copy of the context's font keeps its family unless monospace replaces
        // it. The layout takes its own copy, so this one is freed here.
        PangoFontDescription* font =
            base != nullptr ? pango_font_description_copy(base) : pango_font_description_new();
        if (monospace) {
            pango_font_description_set_family(font, "monospace");
        }
        // An absolute size is in device units and is not scaled by the font resolution: 13 becomes
        // 13 × 1024 Pango units, 13 pixels.
        pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
        pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
        pango_font_description_set_style(font, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
    }
    // A string_view need not end in a zero byte, so the length in bytes goes along.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, ellipsize);
    // Pango units again: a proposed width of 200 is set as 204800. With -1 there is no bound and
    // only the text's own breaks start new lines.
    pango_layout_set_width(layout,
                           proposedWidth ? static_cast<int>(*proposedWidth * PANGO_SCALE) : -1);
    pango_layout_set_height(layout,
                            proposedHeight ? static_cast<int>(*proposedHeight * PANGO_SCALE) : -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    // The 2 pixels come on top of a proposed width too: a line that fills 200 pixels is returned
    // as 202.
    return {std::int64_t(width) + 2, std::int64_t(height) + 2};
}

}  // namespace

std::size_t pangoMeasureCount() {
    return measured;
}

ui::PixelSize measureText(GtkWidget* widget, std::string_view text,
                          std::optional<std::int64_t> proposedWidth,
                          std::optional<std::int64_t> proposedHeight,
                          const ui::Environment& environment, GtkWidget* measuringLabel) {
    const std::optional<ui::LineLimit>& lineLimit = environment.lineLimit;
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    // A text view is measured without ellipsizing, and so is an unexpected widget, after the
    // warning.
    if (isCustomLabel(widget)) {
        ellipsize = gtk_label_get_ellipsize(GTK_LABEL(widget));
    } else if (!GTK_IS_TEXT_VIEW(widget)) {
        log::warning(std::string("measureText called with unexpected widget type ") +
                     G_OBJECT_TYPE_NAME(widget));
    }
    const ui::Font& font = environment.font;
    ui::TextMeasureKey key;
    key.text = std::string(text);
    key.proposedWidth = proposedWidth;
    key.proposedHeight = proposedHeight;
    key.ellipsize = ellipsizeName(ellipsize);
    key.pointSize = font.size;
    key.weight = font.weight;
    key.lineLimit = lineLimit ? lineLimit->lines : 0;
    key.reservesLineLimit = lineLimit && lineLimit->reservesSpace;
    auto& cache = ui::TextMeasureCache::shared();
    if (auto cached = cache.get(key)) {
        return *cached;
    }
    int weight = ui::numericWeight(font.weight);
    // An ellipsizing layout with a height of -1 keeps each paragraph to one line. Without a
    // proposed height ellipsizing is therefore off, and the text wraps to its full height.
    ui::PixelSize size =
        pangoMeasure(widget, text, proposedHeight ? ellipsize : PANGO_ELLIPSIZE_NONE, proposedWidth,
                     proposedHeight, font.size, weight, font.monospace, font.italic);
    if (lineLimit) {
        if (measuringLabel == nullptr) {
            GtkBackend* backend = GtkBackend::current();
            measuringLabel = backend != nullptr ? backend->measurementLabel() : nullptr;
        }
        // The measuring label is updated with a blank text, so it must not be the widget being
        // measured. When no other custom label is at hand, the widget's own layout measures the
        // probe.
        if (measuringLabel != nullptr && measuringLabel != widget &&
            isCustomLabel(measuringLabel)) {
            updateTextView(measuringLabel, "", environment);
        } else {
            measuringLabel = widget;
        }
        // Laid out without bounds, the probe gets no lines beyond its own breaks, and the same
        // font makes its height comparable with the text's.
        ui::PixelSize probe = pangoMeasure(measuringLabel, ui::lineLimitProbe(lineLimit->lines),
                                           PANGO_ELLIPSIZE_NONE, std::nullopt, std::nullopt,
                                           font.size, weight, font.monospace, font.italic);
        size.height = ui::heightWithLineLimit(size.height, probe.height, lineLimit->reservesSpace);
    }
    cache.set(key, size);
    return size;
}

ui::PixelSize naturalSize(GtkWidget* widget) {
    const char* label = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
    WidgetData& data = widgetData(widget);
    std::string stamp =
        ui::naturalSizeStamp(G_OBJECT_TYPE_NAME(widget), label ? label : "", data.buttonMetrics);
    // The size is reused while widget type, label and button metrics give the same stamp.
    if (data.natural && data.natural->first == stamp) {
        return {data.natural->second.first, data.natural->second.second};
    }
    ui::PixelSize size;
    if (data.buttonMetrics && label != nullptr) {
        const ui::ButtonTextMetrics& metrics = *data.buttonMetrics;
        size = pangoMeasure(widget, label, PANGO_ELLIPSIZE_NONE, std::nullopt, std::nullopt,
                            metrics.pointSize, metrics.weight, metrics.monospace, metrics.italic);
        ui::ButtonChrome chrome = ui::buttonChrome(label);
        size.width += chrome.width;
        size.height += chrome.height;
    } else {
        int width = -1, height = -1;
        gtk_widget_get_size_request(widget, &width, &height);
        // GTK counts a size request into the preferred size: a widget requested 300 wide would
        // report at least 300. The request is lifted for the question and put back afterwards.
        gtk_widget_set_size_request(widget, -1, -1);
        GtkRequisition natural{};
        gtk_widget_get_preferred_size(widget, nullptr, &natural);
        gtk_widget_set_size_request(widget, width, height);
        size = {natural.width, natural.height};
    }
    data.natural = std::make_pair(stamp, std::make_pair(int(size.width), int(size.height)));
    return size;
}

}  // namespace quorvel::gtk
