#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "desktop/ui/ControlStyling.hpp"
#include "desktop/ui/Node.hpp"

// Styling of the adapter's text views and push buttons, skipped while a
// widget's style stamp matches.
namespace quorvel::gtk {

// Gives the widget the look of the list: the one class of the program's
// stylesheet that holds exactly these declarations (made the first time a
// list is seen; equal lists share it), in place of the class it had. An empty
// list takes the class away. Returns whether the widget's class changed.
bool installCss(GtkWidget* widget, const ui::CssProperties& properties);

// The program's one display-wide stylesheet: the global rules (with the
// progress bars' troughs), the fixed looks under their names, then a class
// per distinct list of declarations. Its provider is on the default display
// at the application's priority from the first styled widget (or the first
// activation) on. Once a window shows, the few classes a render brings (up
// to eight) wait for the sheet's next load: until it, each has a provider of
// its own on the widgets of that class, so that the windows on screen are
// not restyled whole. That load is the next render that brings more, or a
// new window's first (StyleBatch).
GtkCssProvider* programStylesheet();
// The global rules the stylesheet starts with, one per line.
const char* globalStylesheet();
// The stylesheet's text as loaded or about to be.
const std::string& programStylesheetText();
// Classes made while one lives are loaded once, when the outermost goes (a
// render, a layout that makes rows): each load restyles every widget.
// The classes of one such batch count together against the eight above.
class StyleBatch {
public:
    // newWindow: the batch renders a window's first content, whose end loads
    // the sheet if a class has a provider of its own.
    explicit StyleBatch(bool newWindow = false);
    ~StyleBatch();
    StyleBatch(const StyleBatch&) = delete;
    StyleBatch& operator=(const StyleBatch&) = delete;
};

// The class of a progress bar in the scheme: the stylesheet colours its
// trough by it.
const char* progressClass(ui::ColourScheme scheme);

// Text, justification, selection and CSS of a CustomLabel; `extra` are
// declarations of the node's own box (padding, background, corners) that
// follow the text's. Returns whether anything changed.
bool updateTextView(GtkWidget* label, std::string_view content, const ui::Environment& environment,
                    const ui::CssProperties& extra = {});
// Sensitivity, label, frame, label metrics, glyph centring and CSS of a
// GtkButton. The click action is not part of it (it is refreshed on every
// render). Returns whether anything changed.
bool updateButton(GtkWidget* button, std::string_view label, const ui::Environment& environment,
                  const ui::CssProperties& extra = {});

// The declarations of a node's own box: padding, background, corner radius.
ui::CssProperties boxProperties(const ui::Modifiers& modifiers);
// Adds or replaces declarations by key, keeping the order of first appearance.
void mergeProperties(ui::CssProperties& into, const ui::CssProperties& from);

}  // namespace quorvel::gtk
