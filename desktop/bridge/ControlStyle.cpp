#include <gtk/gtk.h>

#include "desktop/bridge/BridgeInternals.hpp"
#include "desktop/bridge/LinuxGtkBridge.h"
#include "platform/glib/GRef.hpp"

namespace quorvel::bridge {

const char* controlStylesheet() {
    // No padding before an inline button's text: "Unselect All" starts where
    // the lines above it start.
    return "button.quorvel-inline { background: none; background-color: transparent; border: "
           "none; box-shadow: none; min-width: 0; min-height: 0; padding: 0 2px 0 0; margin: "
           "0;}"
           "button.quorvel-inline:hover,button.quorvel-inline:active { background: none; "
           "background-color: transparent;}"
           "button.quorvel-tool { background: none; background-color: transparent; border: none; "
           "box-shadow: none; min-width: 0; min-height: 0; padding: 4px 12px; border-radius: "
           "16px;}"
           "button.quorvel-tool:hover { background-color: rgba(255,255,255,0.08);}"
           "button.quorvel-clean { background-color: #34c759; color: #06210f; border-radius: "
           "18px; padding: 8px 16px; font-weight: 700; min-height: 0;}"
           "button.quorvel-clean:disabled { background-color: #234432; color: #9bb5a4;}"
           "button.quorvel-restore { background-color: rgba(255,255,255,0.08); color: #f2f4f5; "
           "border-radius: 8px; padding: 6px 14px; min-height: 0;}"
           "button.quorvel-restore:disabled { color: #9aa3a8;}"
           "checkbutton { min-width: 0; min-height: 0; padding: 0;}";
}

}  // namespace quorvel::bridge

namespace {
quorvel::glib::GRef<GtkCssProvider>& controlProvider() {
    static quorvel::glib::GRef<GtkCssProvider> provider;
    return provider;
}
}  // namespace

// The fast label measure is the text views' own label class (its measure
// honours a size request set on both sides); the stylesheet is all that is
// installed here.
extern "C" void quorvel_install_control_style(void) {
    if (controlProvider()) {
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return;
    }
    auto provider = quorvel::glib::GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), quorvel::bridge::controlStylesheet(), -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_USER);
    controlProvider() = std::move(provider);
}
