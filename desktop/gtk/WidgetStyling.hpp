#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "desktop/ui/ControlStyling.hpp"
#include "desktop/ui/Node.hpp"

// Styling of the adapter's text views and push buttons, skipped while a
// widget's style stamp matches.
namespace quorvel::gtk {

// Installs the list as the widget's own CSS rule (a style class of its own
// and one provider), reloading only when the text of the rule changed.
// Returns whether it changed.
bool installCss(GtkWidget* widget, const ui::CssProperties& properties);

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
