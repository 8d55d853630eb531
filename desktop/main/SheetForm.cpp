/*
 * Builds the shared pieces of the sheets: a padded, top-aligned dark column as the root, and the
 * title, wrapping text and button row placed inside it.
 */
#include "desktop/main/SheetForm.hpp"

#include "desktop/ui/Palette.hpp"

#include <cstddef>
#include <optional>
#include <utility>

namespace quorvel::sheet {

ui::Node form(double spacing, double minWidth, double minHeight, std::vector<ui::Node> children) {
    ui::Frame frame{.minWidth = minWidth};
    // Opens at its minimum width: wrapping texts wrap inside it rather than
    // widening the sheet to their one-line width, past its window.
    frame.idealWidth = minWidth;
    frame.minHeight = minHeight;
    frame.alignment = ui::Alignment::leading;
    frame.verticalAlignment = ui::VerticalAlignment::top;
    return ui::column(ui::Alignment::leading, spacing, std::move(children))
        .padding(20)
        .frame(frame)
        .background(Palette::background)
        .colourScheme(ui::ColourScheme::dark);
}

ui::Node title(const std::string& text, double size) {
    return line(text, Palette::white, size, ui::Weight::semibold);
}

// Two buttons become button, spacer, button. A lone button still gets the spacer after it, and an
// empty list gives an empty row.
ui::Node decision(std::vector<ui::Node> buttons) {
    std::vector<ui::Node> children;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        children.push_back(std::move(buttons[i]));
        if (i == 0) {
            children.push_back(ui::spacer());
        }
    }
    return ui::row(ui::VerticalAlignment::center, 10, std::move(children))
        .fillWidth(ui::Alignment::leading);
}

ui::Node wrapping(ui::Node text) {
    // The width is left to the parent while the height is held at what the text needs.
    return std::move(text).fixedSize(false, true);
}

}  // namespace quorvel::sheet
