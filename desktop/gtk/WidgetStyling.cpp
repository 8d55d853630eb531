#include "desktop/gtk/WidgetStyling.hpp"

#include <string>

#include "desktop/gtk/CustomLabel.hpp"
#include "desktop/gtk/WidgetData.hpp"

namespace quorvel::gtk {

bool installCss(GtkWidget* widget, const ui::CssProperties& properties) {
    WidgetData& data = widgetData(widget);
    if (data.cssClass.empty()) {
        if (properties.empty()) {
            return false;
        }
        static unsigned long next = 0;
        data.cssClass = "quorvel-w" + std::to_string(++next);
        gtk_widget_add_css_class(widget, data.cssClass.c_str());
    }
    std::string rule = ui::cssRule("." + data.cssClass, properties);
    if (rule == data.cssText) {
        return false;
    }
    if (!data.provider) {
        data.provider = glib::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                       GTK_STYLE_PROVIDER(data.provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(data.provider.get(), rule.c_str(), -1);
    data.cssText = std::move(rule);
    return true;
}

void mergeProperties(ui::CssProperties& into, const ui::CssProperties& from) {
    for (const auto& [key, value] : from) {
        bool replaced = false;
        for (auto& existing : into) {
            if (existing.first == key) {
                existing.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            into.emplace_back(key, value);
        }
    }
}

ui::CssProperties boxProperties(const ui::Modifiers& modifiers) {
    ui::CssProperties properties;
    const ui::Edges& p = modifiers.padding;
    if (!p.isZero()) {
        // Left to right: leading is left.
        properties.emplace_back("padding", ui::shortestDecimal(p.top) + "px " +
                                               ui::shortestDecimal(p.trailing) + "px " +
                                               ui::shortestDecimal(p.bottom) + "px " +
                                               ui::shortestDecimal(p.leading) + "px");
    }
    if (modifiers.background) {
        properties.emplace_back("background", ui::cssColour(*modifiers.background));
    }
    if (modifiers.cornerRadius > 0) {
        properties.emplace_back("border-radius",
                                ui::shortestDecimal(modifiers.cornerRadius) + "px");
    }
    return properties;
}

bool updateTextView(GtkWidget* label, std::string_view content, const ui::Environment& environment,
                    const ui::CssProperties& extra) {
    WidgetData& data = widgetData(label);
    std::string stamp = ui::textViewStamp(content, environment);
    ui::CssProperties properties = ui::cssProperties(environment, false);
    mergeProperties(properties, extra);
    const char* current = gtk_label_get_text(GTK_LABEL(label));
    if (content == current && data.styleStamp == stamp) {
        return installCss(label, properties);
    }
    data.styleStamp = std::move(stamp);
    if (content != current) {
        // Plain text: never markup, never a format.
        gtk_label_set_text(GTK_LABEL(label), std::string(content).c_str());
    }
    GtkJustification justification =
        environment.multilineAlignment == ui::Alignment::center     ? GTK_JUSTIFY_CENTER
        : environment.multilineAlignment == ui::Alignment::trailing ? GTK_JUSTIFY_RIGHT
                                                                    : GTK_JUSTIFY_LEFT;
    if (gtk_label_get_justify(GTK_LABEL(label)) != justification) {
        gtk_label_set_justify(GTK_LABEL(label), justification);
    }
    if (bool(gtk_label_get_selectable(GTK_LABEL(label))) != environment.textSelection) {
        gtk_label_set_selectable(GTK_LABEL(label), environment.textSelection);
    }
    installCss(label, properties);
    return true;
}

namespace {

void centreGlyph(GtkWidget* button) {
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
    if (child == nullptr || !GTK_IS_LABEL(child)) {
        return;
    }
    gtk_label_set_justify(GTK_LABEL(child), GTK_JUSTIFY_CENTER);
    gtk_label_set_xalign(GTK_LABEL(child), 0.5);
    gtk_label_set_wrap(GTK_LABEL(child), FALSE);
    gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_NONE);
    gtk_widget_set_halign(child, GTK_ALIGN_CENTER);
}

}  // namespace

bool updateButton(GtkWidget* button, std::string_view label, const ui::Environment& environment,
                  const ui::CssProperties& extra) {
    WidgetData& data = widgetData(button);
    std::string stamp = ui::buttonStamp(label, environment);
    ui::CssProperties properties = ui::cssProperties(environment, true);
    mergeProperties(properties, extra);
    const char* current = gtk_button_get_label(GTK_BUTTON(button));
    if (current != nullptr && label == current && data.styleStamp == stamp) {
        return installCss(button, properties);
    }
    data.styleStamp = std::move(stamp);
    if (bool(gtk_widget_get_sensitive(button)) != environment.enabled) {
        gtk_widget_set_sensitive(button, environment.enabled);
    }
    if (current == nullptr || label != current) {
        gtk_button_set_label(GTK_BUTTON(button), std::string(label).c_str());
    }
    if (gtk_button_get_has_frame(GTK_BUTTON(button))) {
        gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    }
    data.buttonMetrics = ui::buttonTextMetrics(environment);
    if (ui::centresGlyph(label)) {
        centreGlyph(button);
    }
    installCss(button, properties);
    return true;
}

}  // namespace quorvel::gtk
