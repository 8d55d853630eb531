#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/ui/Node.hpp"
#include "desktop/ui/TextMeasureCache.hpp"

// How large texts and widgets want to be, from Pango and GTK's own size
// negotiation, memoised per text key (process-wide) and per widget (on the
// widget).
namespace quorvel::gtk {

// The size of `text` shown in `widget` (a CustomLabel or a GtkTextView; any
// other type is logged and measured as not ellipsizing) under the proposed
// bounds. The environment's line limit is measured on `measuringLabel`,
// restyled for the environment (by default the backend's off-screen label;
// before there is one, on the widget itself).
ui::PixelSize measureText(GtkWidget* widget, std::string_view text,
                          std::optional<std::int64_t> proposedWidth,
                          std::optional<std::int64_t> proposedHeight,
                          const ui::Environment& environment, GtkWidget* measuringLabel = nullptr);

// A widget's natural size: a styled button's label measured with its chrome,
// anything else GTK's natural size with its size request cleared meanwhile.
ui::PixelSize naturalSize(GtkWidget* widget);

// How many times Pango measured so far (for tests of the memo).
std::size_t pangoMeasureCount();

}  // namespace quorvel::gtk
