#include "desktop/gtk/WidgetStyling.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/gtk/CustomLabel.hpp"
#include "desktop/gtk/FamilyHelpers.hpp"
#include "desktop/gtk/WidgetData.hpp"
#include "desktop/ui/Palette.hpp"

// The view layer's looks are one display-wide stylesheet: the global rules,
// the named looks, then one interned class per other distinct list of
// declarations. Every load of it restyles, lays out and draws every widget of
// every window, so the classes a render or a row layout makes load once, when
// its StyleBatch ends. A look first met once windows show gets a provider of
// its own on its widgets until the sheet's next load. Loading it into the
// sheet at once, or into a second display provider of recent classes, made
// every late look a restyle of all windows: on bench/run-desktop's tree a
// scan's longest main-loop block grew from a median of about 19 ms to 24 ms
// (load 11 to 20 on 8 cores). Besides this sheet, only the bridge's control
// stylesheet (on the display) and a menu's popover (no node reaches it) have
// providers.
namespace quorvel::gtk {

namespace {

// Declarations of a rule without its selector: " key: value;" each.
std::string declarations(const ui::CssProperties& properties) {
    std::string text;
    for (const auto& [key, value] : properties) {
        text += " " + key + ": " + value + ";";
    }
    return text;
}

ui::Environment darkText(double size, const ui::Colour& colour) {
    ui::Environment environment;
    environment.scheme = ui::ColourScheme::dark;
    environment.font.size = size;
    environment.foreground = colour;
    return environment;
}

ui::CssProperties box(double padding, const ui::Colour& background, double radius) {
    ui::Modifiers modifiers;
    modifiers.padding = ui::Edges::all(padding);
    modifiers.background = background;
    modifiers.cornerRadius = radius;
    return boxProperties(modifiers);
}

ui::CssProperties badge(const ui::Colour& foreground, const ui::Colour& background) {
    ui::CssProperties properties = ui::cssProperties(darkText(12, foreground), false);
    ui::Modifiers modifiers;
    modifiers.padding = ui::Edges::symmetric(5, 2);
    modifiers.background = background;
    modifiers.cornerRadius = 6;
    mergeProperties(properties, boxProperties(modifiers));
    return properties;
}

// Looks the windows give often, under names a reader of the stylesheet
// knows them by; any other list of declarations gets a numbered class.
std::vector<std::pair<std::string, ui::CssProperties>> namedLooks() {
    return {
        {"quorvel-card", box(8, Palette::card, 10)},
        {"quorvel-project-card", box(12, Palette::card, 10)},
        {"quorvel-text", ui::cssProperties(darkText(13, Palette::white), false)},
        {"quorvel-muted", ui::cssProperties(darkText(12, Palette::muted), false)},
        {"quorvel-muted-13", ui::cssProperties(darkText(13, Palette::muted), false)},
        {"quorvel-badge-safe", badge(Palette::accent, {0.17, 0.28, 0.21, 1})},
        {"quorvel-badge-caution", badge(Palette::warning, {0.29, 0.25, 0.16, 1})},
        {"quorvel-badge-danger", badge(Palette::danger, {0.30, 0.19, 0.20, 1})},
        {"quorvel-badge-protected", badge(Palette::muted, Palette::iconBackground)},
    };
}

// A window on screen: a load of the display-wide stylesheet would restyle it.
bool aWindowIsShown() {
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(windows, i));
        const bool mapped = gtk_widget_get_mapped(window);
        g_object_unref(window);
        if (mapped) {
            return true;
        }
    }
    return false;
}

const char* globalStylesheetRules() {
    return "list { background: none; }\n"
           "list > row { padding: 0; min-height: 0; }\n"
           ".navigation-sidebar { margin: 0; padding: 0; }\n"
           ".navigation-sidebar > row { margin: 0; padding: 0; }\n";
}

struct Stylesheet {
    // Once windows are up, a load of the display-wide sheet restyles every
    // widget of every window, whatever it brings: a scan's renders, which
    // bring a look or two each, would block for it. So the few classes a
    // render brings then (up to eight) get a provider each, put on the
    // widgets of that class only; a render that brings more (a window's
    // first) loads the sheet, which holds every class made so far, and so
    // does a new window's first render while any class has a provider of its
    // own (the one restyle comes as the window opens). From that load on the
    // sheet serves those classes too, and no widget gets their providers any
    // more.
    static constexpr std::size_t kOwnProvidersPerBatch = 8;

    std::unordered_map<std::string, std::string> classOf;  // by declarations
    std::string text;
    std::size_t numbered = 0;
    bool stale = true;  // the provider has not loaded the text yet
    int batches = 0;
    std::size_t madeInBatch = 0;  // classes the outermost batch (or call) made
    bool foldWanted = false;      // the outermost batch renders a new window
    glib::GRef<GtkCssProvider> provider;
    // The classes the loaded sheet does not hold yet, each with its provider.
    std::unordered_map<std::string, glib::GRef<GtkCssProvider>> own;

    Stylesheet() : text(globalStylesheetRules()) {
        for (ui::ColourScheme scheme : {ui::ColourScheme::light, ui::ColourScheme::dark}) {
            text += std::string("progressbar.") + progressClass(scheme) + " > " +
                    progressTroughCss(scheme) + "\n";
        }
        for (auto& [name, properties] : namedLooks()) {
            add(name, properties);
        }
    }

    void add(const std::string& name, const ui::CssProperties& properties) {
        classOf.emplace(declarations(properties), name);
        const std::string rule = ui::cssRule("." + name, properties);
        text += rule;
        text += '\n';
        // A new window's first render loads the sheet at its end anyway: a
        // provider of the class's own would be put on widgets only to be
        // folded away a moment later.
        if (provider && !stale && !foldWanted && ++madeInBatch <= kOwnProvidersPerBatch &&
            aWindowIsShown()) {
            auto alone = glib::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
            gtk_css_provider_load_from_data(alone.get(), rule.c_str(), -1);
            own.emplace(name, std::move(alone));
            return;
        }
        stale = true;
    }

    void load() {
        if (batches > 0) {
            return;
        }
        madeInBatch = 0;
        const bool fold = std::exchange(foldWanted, false) && !own.empty();
        if (!stale && !fold) {
            return;
        }
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) {
            return;  // loaded with the first class made once there is one
        }
        if (!provider) {
            provider = glib::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
            gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        gtk_css_provider_load_from_data(provider.get(), text.c_str(), -1);
        stale = false;
        // The widgets that carry one keep it: its rule is the sheet's own.
        own.clear();
    }

    // The provider of the class's own, while it has one.
    GtkStyleProvider* ownProvider(const std::string& name) const {
        auto found = own.find(name);
        return found != own.end() ? GTK_STYLE_PROVIDER(found->second.get()) : nullptr;
    }
};

Stylesheet& stylesheet() {
    static Stylesheet sheet;
    return sheet;
}

const std::string& classFor(const ui::CssProperties& properties) {
    Stylesheet& sheet = stylesheet();
    std::string key = declarations(properties);
    if (auto found = sheet.classOf.find(key); found != sheet.classOf.end()) {
        return found->second;
    }
    sheet.add("quorvel-s" + std::to_string(++sheet.numbered), properties);
    sheet.load();
    return sheet.classOf.at(key);
}

// Swaps the widget's class, and the class's own provider while it has one.
// Only then does the widget get a style context of its own.
void setClass(GtkWidget* widget, WidgetData& data, const std::string& name) {
    const Stylesheet& sheet = stylesheet();
    if (!data.cssClass.empty()) {
        gtk_widget_remove_css_class(widget, data.cssClass.c_str());
        if (GtkStyleProvider* old = sheet.ownProvider(data.cssClass)) {
            gtk_style_context_remove_provider(gtk_widget_get_style_context(widget), old);
        }
    }
    if (!name.empty()) {
        // While a new window renders, the sheet is loaded at the batch's end
        // and takes over every class that has a provider of its own.
        GtkStyleProvider* alone = sheet.foldWanted ? nullptr : sheet.ownProvider(name);
        if (alone != nullptr) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(widget), alone,
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        gtk_widget_add_css_class(widget, name.c_str());
    }
    data.cssClass = name;
}

}  // namespace

const char* progressClass(ui::ColourScheme scheme) {
    return scheme == ui::ColourScheme::dark ? "quorvel-progress-dark" : "quorvel-progress-light";
}

const char* globalStylesheet() {
    return globalStylesheetRules();
}

GtkCssProvider* programStylesheet() {
    Stylesheet& sheet = stylesheet();
    sheet.load();
    return sheet.provider.get();
}

const std::string& programStylesheetText() {
    return stylesheet().text;
}

StyleBatch::StyleBatch(bool newWindow) {
    Stylesheet& sheet = stylesheet();
    ++sheet.batches;
    sheet.foldWanted = sheet.foldWanted || newWindow;
}

StyleBatch::~StyleBatch() {
    Stylesheet& sheet = stylesheet();
    --sheet.batches;
    sheet.load();
}

bool installCss(GtkWidget* widget, const ui::CssProperties& properties) {
    WidgetData& data = widgetData(widget);
    if (properties.empty()) {
        if (data.cssClass.empty()) {
            return false;
        }
        setClass(widget, data, "");
        data.cssText.clear();
        return true;
    }
    const std::string& shared = classFor(properties);
    if (shared == data.cssClass) {
        return false;
    }
    setClass(widget, data, shared);
    data.cssText = ui::cssRule("." + shared, properties);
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

namespace {

// A widget whose stamp still matches keeps the declarations it was styled
// with: the font's design, its italic flag and the scheme are not in the
// stamp, and a change of them alone restyles nothing. The node's own box
// declarations (padding, background, corners) are not either, and apply.
ui::CssProperties stampedWith(const WidgetData& data, const ui::CssProperties& extra) {
    ui::CssProperties properties = data.styled;
    mergeProperties(properties, extra);
    return properties;
}

}  // namespace

bool updateTextView(GtkWidget* label, std::string_view content, const ui::Environment& environment,
                    const ui::CssProperties& extra) {
    WidgetData& data = widgetData(label);
    std::string stamp = ui::textViewStamp(content, environment);
    const char* current = gtk_label_get_text(GTK_LABEL(label));
    if (content == current && data.styleStamp == stamp) {
        return installCss(label, stampedWith(data, extra));
    }
    data.styleStamp = std::move(stamp);
    data.styled = ui::cssProperties(environment, false);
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
    installCss(label, stampedWith(data, extra));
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
    const char* current = gtk_button_get_label(GTK_BUTTON(button));
    if (current != nullptr && label == current && data.styleStamp == stamp) {
        return installCss(button, stampedWith(data, extra));
    }
    data.styleStamp = std::move(stamp);
    data.styled = ui::cssProperties(environment, true);
    if (ui::hasOwnDisabledLook(label)) {
        std::erase_if(data.styled, [](const auto& entry) { return entry.first == "opacity"; });
    }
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
    installCss(button, stampedWith(data, extra));
    return true;
}

}  // namespace quorvel::gtk
