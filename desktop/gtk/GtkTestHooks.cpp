#include "desktop/gtk/GtkTestHooks.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel::gtk {
namespace {

// One line to the test's file, a line break inside it written as "\n".
void report(const std::string& line) {
    if (const char* file = std::getenv("QUORVEL_DESKTOP_TEST_LOG"); file != nullptr) {
        std::string escaped;
        for (char c : line) {
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        std::ofstream(file, std::ios::app) << escaped << "\n" << std::flush;
    }
}

// The first shown widget at or below `widget` that matches, depth first.
GtkWidget* below(GtkWidget* widget, const std::function<bool(GtkWidget*)>& matches) {
    if (!gtk_widget_get_visible(widget)) {
        return nullptr;
    }
    if (matches(widget)) {
        return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = below(child, matches)) {
            return found;
        }
    }
    return nullptr;
}

// Each shown window in turn, until `visit` answers true.
void eachWindow(const std::function<bool(GtkWidget*)>& visit) {
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(windows, i));
        bool done = gtk_widget_get_visible(window) && visit(window);
        g_object_unref(window);
        if (done) {
            return;
        }
    }
}

// The first shown widget below any window that matches.
GtkWidget* find(const std::function<bool(GtkWidget*)>& matches) {
    GtkWidget* found = nullptr;
    eachWindow([&](GtkWidget* window) {
        found = below(window, matches);
        return found != nullptr;
    });
    return found;
}

std::string buttonLabel(GtkWidget* button) {
    if (const char* label = gtk_button_get_label(GTK_BUTTON(button)); label != nullptr) {
        return label;
    }
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
    return child != nullptr && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

// The label, or with a final "*" any label that begins with the rest.
bool labelMatches(const std::string& wanted, const std::string& label) {
    if (!wanted.empty() && wanted.back() == '*') {
        return label.compare(0, wanted.size() - 1, wanted, 0, wanted.size() - 1) == 0;
    }
    return label == wanted;
}

// The first shown window (or sheet) with a label matching `anchor`.
GtkWidget* windowShowing(const std::string& anchor) {
    GtkWidget* found = nullptr;
    eachWindow([&](GtkWidget* window) {
        if (below(window, [&](GtkWidget* widget) {
                return GTK_IS_LABEL(widget) &&
                       labelMatches(anchor, gtk_label_get_text(GTK_LABEL(widget)));
            }) != nullptr) {
            found = window;
        }
        return found != nullptr;
    });
    return found;
}

void pressButton(GtkWidget* button, const std::string& label) {
    if (button == nullptr) {
        report("press " + label + " missing");
    } else if (!gtk_widget_is_sensitive(button)) {
        report("press " + label + " insensitive");
    } else {
        report("press " + label + " clicked");
        g_signal_emit_by_name(button, "clicked");
    }
}

bool isButtonLabelled(GtkWidget* widget, const std::string& label) {
    return GTK_IS_BUTTON(widget) && labelMatches(label, buttonLabel(widget));
}

void press(GSimpleAction*, GVariant* parameter, gpointer) {
    const std::string label = g_variant_get_string(parameter, nullptr);
    pressButton(find([&label](GtkWidget* widget) { return isButtonLabelled(widget, label); }),
                label);
}

void pressIn(GSimpleAction*, GVariant* parameter, gpointer) {
    const char* anchor = nullptr;
    const char* wanted = nullptr;
    g_variant_get(parameter, "(&s&s)", &anchor, &wanted);
    const std::string label = wanted;
    GtkWidget* window = windowShowing(anchor);
    pressButton(window == nullptr ? nullptr
                                  : below(window,
                                          [&label](GtkWidget* widget) {
                                              return isButtonLabelled(widget, label);
                                          }),
                label);
}

// Moves the keyboard focus to a button, for a key the test sends next to
// reach it as the user's would.
void focus(GSimpleAction*, GVariant* parameter, gpointer) {
    const std::string label = g_variant_get_string(parameter, nullptr);
    GtkWidget* button =
        find([&label](GtkWidget* widget) { return isButtonLabelled(widget, label); });
    if (button == nullptr) {
        report("focus " + label + " missing");
    } else if (!gtk_widget_grab_focus(button)) {
        report("focus " + label + " refused");
    } else {
        report("focus " + label + " taken");
    }
}

// Reads a button's state without pressing it.
void sensitive(GSimpleAction*, GVariant* parameter, gpointer) {
    const std::string label = g_variant_get_string(parameter, nullptr);
    GtkWidget* button =
        find([&label](GtkWidget* widget) { return isButtonLabelled(widget, label); });
    report("sensitive " + label +
           (button == nullptr                 ? " missing"
            : gtk_widget_is_sensitive(button) ? " yes"
                                              : " no"));
}

void type(GSimpleAction*, GVariant* parameter, gpointer) {
    const char* placeholder = nullptr;
    const char* text = nullptr;
    g_variant_get(parameter, "(&s&s)", &placeholder, &text);
    const std::string wanted = placeholder;
    GtkWidget* entry = find([&wanted](GtkWidget* widget) {
        if (!GTK_IS_ENTRY(widget)) {
            return false;
        }
        const char* shown = gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
        return shown != nullptr && wanted == shown;
    });
    if (entry == nullptr) {
        report("type " + wanted + " missing");
        return;
    }
    gtk_editable_set_text(GTK_EDITABLE(entry), text);
    report("type " + wanted + " set");
}

// The switch of a toggle row (a box ending in its switch), or a check box.
void toggle(GSimpleAction*, GVariant* parameter, gpointer) {
    const std::string name = g_variant_get_string(parameter, nullptr);
    GtkWidget* control = nullptr;
    find([&](GtkWidget* widget) {
        if (GTK_IS_CHECK_BUTTON(widget)) {
            const char* label = gtk_check_button_get_label(GTK_CHECK_BUTTON(widget));
            if (label != nullptr && name == label) {
                control = widget;
            }
        } else if (GtkWidget* last = gtk_widget_get_last_child(widget);
                   last != nullptr && GTK_IS_SWITCH(last) && name == gtk_widget_get_name(widget)) {
            control = last;
        }
        return control != nullptr;
    });
    if (control == nullptr) {
        report("toggle " + name + " missing");
    } else if (!gtk_widget_is_sensitive(control)) {
        report("toggle " + name + " insensitive");
    } else if (GTK_IS_SWITCH(control)) {
        bool on = !gtk_switch_get_active(GTK_SWITCH(control));
        report("toggle " + name + (on ? " on" : " off"));
        gtk_switch_set_active(GTK_SWITCH(control), on);
    } else {
        bool on = !gtk_check_button_get_active(GTK_CHECK_BUTTON(control));
        report("toggle " + name + (on ? " on" : " off"));
        gtk_check_button_set_active(GTK_CHECK_BUTTON(control), on);
    }
}

void texts(GSimpleAction*, GVariant* parameter, gpointer) {
    const std::string wanted = g_variant_get_string(parameter, nullptr);
    bool found = false;
    eachWindow([&](GtkWidget* window) {
        std::vector<std::string> shown;
        below(window, [&](GtkWidget* widget) {
            if (GTK_IS_LABEL(widget)) {
                shown.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
            }
            return false;
        });
        if (std::none_of(shown.begin(), shown.end(),
                         [&](const std::string& text) { return labelMatches(wanted, text); })) {
            return false;
        }
        found = true;
        report("texts " + wanted + " found " + std::to_string(shown.size()));
        for (const std::string& text : shown) {
            report("text " + text);
        }
        return true;
    });
    if (!found) {
        report("texts " + wanted + " missing");
    }
}

// Style providers made, put on the display and put on single widgets, by
// the program's own calls (below), and the widgets given each class's own
// provider. Providers are made and put on the main thread only.
struct StyleCounts {
    int made = 0;
    int display = 0;
    int widgets = 0;
    // A provider's class: the selector its text begins with.
    std::unordered_map<const void*, std::string> classOf;
    std::map<std::string, int> widgetsOfClass;
};

StyleCounts& styleCounts() {
    static StyleCounts counts;
    return counts;
}

// GTK's own function of that name, past the stand-ins below.
template <class Function>
Function gtkOwn(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void styles(GSimpleAction*, GVariant*, gpointer) {
    const StyleCounts& counts = styleCounts();
    std::string line = "styles made " + std::to_string(counts.made) + " display " +
                       std::to_string(counts.display) + " widgets " +
                       std::to_string(counts.widgets) + " classes";
    for (const auto& [name, widgets] : counts.widgetsOfClass) {
        line += " " + name + ":" + std::to_string(widgets);
    }
    report(line);
}

}  // namespace

void installTestHooks(GtkApplication* application) {
    static const GActionEntry entries[] = {
        {"test-press", press, "s", nullptr, nullptr, {0, 0, 0}},
        {"test-press-in", pressIn, "(ss)", nullptr, nullptr, {0, 0, 0}},
        {"test-type", type, "(ss)", nullptr, nullptr, {0, 0, 0}},
        {"test-sensitive", sensitive, "s", nullptr, nullptr, {0, 0, 0}},
        {"test-focus", focus, "s", nullptr, nullptr, {0, 0, 0}},
        {"test-toggle", toggle, "s", nullptr, nullptr, {0, 0, 0}},
        {"test-texts", texts, "s", nullptr, nullptr, {0, 0, 0}},
        {"test-styles", styles, "s", nullptr, nullptr, {0, 0, 0}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                    nullptr);
}

}  // namespace quorvel::gtk

// Stand-ins for GTK's functions that make and attach style providers: the
// program's calls (linked into this one executable) reach them before GTK's
// library, so "test-styles" counts every provider the program makes and
// every place it puts one, wherever in the code the call is.
extern "C" {

GtkCssProvider* gtk_css_provider_new(void) {
    static const auto own = quorvel::gtk::gtkOwn<GtkCssProvider* (*)()>("gtk_css_provider_new");
    ++quorvel::gtk::styleCounts().made;
    return own();
}

void gtk_style_context_add_provider_for_display(GdkDisplay* display, GtkStyleProvider* provider,
                                                guint priority) {
    static const auto own = quorvel::gtk::gtkOwn<void (*)(GdkDisplay*, GtkStyleProvider*, guint)>(
        "gtk_style_context_add_provider_for_display");
    ++quorvel::gtk::styleCounts().display;
    own(display, provider, priority);
}

void gtk_css_provider_load_from_data(GtkCssProvider* provider, const char* data, gssize length) {
    static const auto own = quorvel::gtk::gtkOwn<void (*)(GtkCssProvider*, const char*, gssize)>(
        "gtk_css_provider_load_from_data");
    const std::string_view text = length < 0
                                      ? std::string_view(data)
                                      : std::string_view(data, static_cast<std::size_t>(length));
    quorvel::gtk::styleCounts().classOf[provider] =
        std::string(text.substr(0, text.find_first_of(" {")));
    own(provider, data, length);
}

void gtk_style_context_add_provider(GtkStyleContext* context, GtkStyleProvider* provider,
                                    guint priority) {
    static const auto own =
        quorvel::gtk::gtkOwn<void (*)(GtkStyleContext*, GtkStyleProvider*, guint)>(
            "gtk_style_context_add_provider");
    quorvel::gtk::StyleCounts& counts = quorvel::gtk::styleCounts();
    ++counts.widgets;
    // A popover menu's provider is put on before its text is loaded.
    auto found = counts.classOf.find(provider);
    ++counts.widgetsOfClass[found != counts.classOf.end() ? found->second : "(unloaded)"];
    own(context, provider, priority);
}

}  // extern "C"
