#pragma once

#include <string>
#include <vector>

#include "desktop/ui/Node.hpp"

// The one form of the main window's sheets: a leading column with padding 20
// and a minimum size (the width it opens at) on the window background in the dark scheme, a title,
// and a bottom row of the dismissing and the confirming button. A sheet is a
// tree of its own: its root sets the reader's text size (textScale).
namespace quorvel::sheet {

ui::Node form(double spacing, double minWidth, double minHeight, std::vector<ui::Node> children);
// 22 points semibold white.
ui::Node title(const std::string& text, double size = 22);
// Dismissing button, flexible space, the other buttons.
ui::Node decision(std::vector<ui::Node> buttons);
// A text in a palette colour, the toolkit's default font.
inline ui::Node line(const std::string& content, const ui::Colour& palette) {
    return ui::text(content).colour(palette);
}
// A text at a system font size.
inline ui::Node line(const std::string& content, const ui::Colour& palette, double size,
                     ui::Weight weight) {
    return ui::text(content).font(size, weight).colour(palette);
}
// Wraps to its full height inside the width it is given.
ui::Node wrapping(ui::Node text);

}  // namespace quorvel::sheet
